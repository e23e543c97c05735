/*
 * Checks the spinner first as a bare model fed with hand-made messages, then as a task on its own
 * thread. The task tests give it the slave side of a pseudo-terminal, read the master side into a
 * raw log and a virtual screen, and compare the terminal settings before and after. The last test
 * uses pipes to show that without a terminal nothing is drawn or read.
 */
#include "ui/spinner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>

#include "tests/support/pty/pty_session.h"
#include "tests/support/pty/virtual_screen.h"

namespace velkorin::ui {
namespace {

using namespace std::chrono_literals;

tui::Msg Key(std::string_view bytes) {
  tui::KeyDecoder d;
  std::vector<tui::Key> keys = d.Feed(bytes);
  // A lone Esc could be the start of a longer sequence; flushing tells the decoder that nothing
  // follows.
  d.Flush(keys);
  return tui::KeyMsg{keys.at(0)};
}

TEST(SpinnerModelTest, FramesCycleInOrderOnItsTicks) {
  SpinnerModel m = NewSpinner("Scanning");
  tui::Cmd init = m.Init();
  ASSERT_EQ(init.ticks.size(), 1u);
  EXPECT_EQ(init.ticks[0].after, 100ms);
  // Ticks count only with the spinner's own id, so it has to be taken from the command that Init
  // returned.
  uint64_t id = init.ticks[0].id;
  std::vector<std::string> views;
  // Nine rounds over eight frames: the ninth view must show the first frame again. The view is
  // taken before the update, so the list begins with the starting frame.
  for (int i = 0; i < 9; ++i) {
    views.push_back(m.View());
    EXPECT_EQ(m.Update(tui::TickMsg{id, {}}).ticks.size(), 1u);
  }
  EXPECT_EQ(views,
            (std::vector<std::string>{"\u28fe  Scanning", "\u28fd  Scanning", "\u28fb  Scanning",
                                      "\u28bf  Scanning", "\u287f  Scanning", "\u28df  Scanning",
                                      "\u28ef  Scanning", "\u28f7  Scanning", "\u28fe  Scanning"}));
}

TEST(SpinnerModelTest, OnlyCtrlCEndsItAndTheOwnerStopsIt) {
  SpinnerModel m = NewSpinner("Waiting");
  m.Init();
  std::string before = m.View();
  for (const char* keys : {"\x1b", "q", "\r", " ", "\x1b[A"}) {
    tui::Cmd c = m.Update(Key(keys));
    EXPECT_TRUE(c.Empty()) << keys;
  }
  // The end of input does not end the spinner, since the work beside it goes on.
  EXPECT_TRUE(m.Update(tui::InputClosedMsg{}).Empty());
  EXPECT_TRUE(m.Update(tui::TickMsg{0, {}}).Empty());  // not its tick
  EXPECT_EQ(m.View(), before);
  EXPECT_FALSE(m.UserQuit());
  EXPECT_TRUE(m.Update(Key("\x03")).quit);
  EXPECT_TRUE(m.UserQuit());
  EXPECT_EQ(m.View(), "") << "Ctrl+C takes the spinner's line off the screen";

  SpinnerModel stopped = NewSpinner("Waiting");
  EXPECT_TRUE(stopped.Update(tui::CustomMsg{StopSpinnerMsg{}}).quit);
  EXPECT_TRUE(stopped.done());
  EXPECT_FALSE(stopped.UserQuit());
  EXPECT_EQ(stopped.View(), "");
}

// A spinner on a pseudo-terminal inside the test process.
class SpinnerTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Drain reads until nothing is left; on a blocking descriptor that last read would hang.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Taken before a spinner runs, so that comparing with it later shows whether the terminal was
    // restored.
    tcgetattr(slave_, &before_);
    io_.in_fd = io_.out_fd = slave_;
    io_.in_is_terminal = io_.out_is_terminal = true;
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  // Reads the terminal until `text` was drawn; false after a generous limit.
  bool WaitDrawn(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The log keeps everything ever drawn, so text that appeared earlier satisfies the wait at
    // once.
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      // Waits at most 100 ms, so the deadline is checked even when no output comes.
      poll(&p, 1, 100);
      Drain();
    }
    return true;
  }
  void Drain() {
    char buf[1024];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) {
      output_.append(buf, static_cast<size_t>(n));
      // The log holds all bytes written, the virtual screen only what is still visible; erasing
      // the spinner shows up only in the latter.
      screen_.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
  std::string Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return testsupport::SettingsString(t);
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  platform::IOStreams io_;
  std::string output_;
  testsupport::VirtualScreen screen_{80, 24};
};

TEST_F(SpinnerTaskTest, OwnerStopsItWithoutWaitingForATick) {
  // One frame an hour: returning at all proves that the stop did not wait for a tick.
  SpinnerTask task(io_, SpinnerModel("Polling jobs", 1h));
  ASSERT_TRUE(WaitDrawn("\u28fe  Polling jobs"));
  task.Println("job 1 done");
  ASSERT_TRUE(WaitDrawn("job 1 done"));
  EXPECT_TRUE(task.Stop().has_value());
  EXPECT_FALSE(task.UserQuit());
  EXPECT_TRUE(task.Stop().has_value());  // a second stop is harmless
  // Stop has joined the loop's thread, so its output is complete by now.
  Drain();
  EXPECT_EQ(screen_.Text(), "job 1 done");  // the spinner left the screen
  EXPECT_TRUE(screen_.cursor_visible());
  EXPECT_EQ(Settings(), testsupport::SettingsString(before_));
}

TEST_F(SpinnerTaskTest, CtrlCEndsItAndTellsTheOwner) {
  std::atomic<bool> told{false};
  SpinnerTask task(io_, SpinnerModel("Scanning", 1h), [&] { told = true; });
  ASSERT_TRUE(WaitDrawn("Scanning"));
  // A zero timeout merely asks whether the loop has ended.
  EXPECT_FALSE(task.WaitFor(0ms));
  // Bytes written to the master side arrive at the slave as if typed.
  ASSERT_EQ(write(master_, "\x03", 1), 1);
  ASSERT_TRUE(task.WaitFor(20s));
  EXPECT_TRUE(task.UserQuit());
  // WaitFor may return before the callback has run; joining the thread makes the check of `told`
  // reliable.
  task.Stop();
  EXPECT_TRUE(told.load());
  EXPECT_EQ(Settings(), testsupport::SettingsString(before_));
}

TEST(SpinnerTaskWithoutTerminalTest, DrawsNothingAndReadsNoInput) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  // Non-blocking, so that reading the empty pipe below returns -1 instead of waiting. The write
  // end is still open then, which is why the result is not 0.
  ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
  ASSERT_EQ(write(in[1], "\x03", 1), 1);  // not a key: the input is no terminal
  platform::IOStreams io;
  io.in_fd = in[0];
  io.out_fd = out[1];
  {
    SpinnerTask task(io, SpinnerModel("Scanning", 1ms));
    EXPECT_TRUE(task.Stop().has_value());
    EXPECT_FALSE(task.UserQuit());
  }
  char buf[16];
  EXPECT_EQ(read(out[0], buf, sizeof buf), -1);  // nothing drawn
  EXPECT_EQ(read(in[0], buf, sizeof buf), 1);    // and the input left alone
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

}  // namespace
}  // namespace velkorin::ui
