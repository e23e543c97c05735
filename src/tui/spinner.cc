/*
 * Keeps a spinner turning with one pending tick at a time: a tick with the current id advances the
 * frame and asks for the next.
 */
#include "tui/spinner.h"

namespace velkorin::tui {

Spinner::Spinner(std::vector<std::string> frames, Clock::duration interval)
    : frames_(std::move(frames)), interval_(interval) {
  // One empty frame keeps the modulo and the index in View valid.
  if (frames_.empty()) frames_.emplace_back();
}

Cmd Spinner::Start() {
  id_ = NewTickId();
  return Tick(interval_, id_);
}

Cmd Spinner::Update(const Msg& msg) {
  const auto* tick = std::get_if<TickMsg>(&msg);
  if (tick == nullptr || id_ == 0 || tick->id != id_) return {};
  frame_ = (frame_ + 1) % frames_.size();
  return Tick(interval_, id_);
}

}  // namespace velkorin::tui
