// A spinner: a sequence of frames shown one after another at a fixed interval.
#pragma once

#include <string>
#include <vector>

#include "tui/program.h"

namespace velkorin::tui {

/// A spinner widget for use inside a model: Start asks for the first tick, Update advances one
/// frame per tick of its own and asks for the next.
class Spinner {
 public:
  /// `frames` are shown in order, one every `interval`, then again from the first.
  Spinner(std::vector<std::string> frames, Clock::duration interval);

  /// Starts (or restarts) the ticks; ticks of an earlier start are ignored from then on.
  Cmd Start();
  /// Advances on this spinner's ticks; every other message changes nothing.
  Cmd Update(const Msg& msg);
  /// The current frame.
  const std::string& View() const { return frames_[frame_]; }

  /// The index of the current frame, the frames, and the time between two frames.
  size_t frame() const { return frame_; }
  const std::vector<std::string>& frames() const { return frames_; }
  Clock::duration interval() const { return interval_; }
  void set_interval(Clock::duration interval) { interval_ = interval; }

 private:
  std::vector<std::string> frames_;
  Clock::duration interval_;
  size_t frame_ = 0;
  uint64_t id_ = 0;
};

}  // namespace velkorin::tui
