/*
 * Runs Program and FeedKeys with models that note what they are told, then compares the notes, the
 * returned status and the written bytes with what is expected. Input mostly goes into a pipe
 * before Run starts; Run then blocks the test's own thread until a model, a hook or a second
 * thread asks it to quit. One test uses a pseudo-terminal instead, to see raw mode come and go.
 * Where nothing else would end the loop, a lost key or quit shows as a test that hangs.
 */
#include "tui/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/pty/pty_session.h"
#include "tests/support/pty/virtual_screen.h"

namespace velkorin::tui {
namespace {

using namespace std::chrono_literals;

// Records every message as a short text and quits when `quit_on` says so.
class RecordingModel : public Model {
 public:
  std::function<Cmd()> on_init = [] { return Cmd{}; };
  std::function<bool(const std::string&)> quit_on = [](const std::string&) { return false; };
  std::function<void(const std::string&)> on_event = [](const std::string&) {};
  std::string view = "";

  Cmd Init() override { return on_init(); }
  Cmd Update(const Msg& msg) override {
    std::string event;
    if (const auto* k = std::get_if<KeyMsg>(&msg)) event = k->key.String();
    if (const auto* t = std::get_if<TickMsg>(&msg)) event = "tick" + std::to_string(t->id);
    if (std::holds_alternative<InputClosedMsg>(msg)) event = "closed";
    // Dropped before it is recorded, so the expected lists are the same with and without drawing.
    if (std::holds_alternative<WindowSizeMsg>(msg)) return {};
    // The payload has to be a std::string: any_cast throws for another type, a string literal
    // included.
    if (const auto* c = std::get_if<CustomMsg>(&msg)) event = std::any_cast<std::string>(c->value);
    if (!events.empty()) events += ",";
    events += event;
    on_event(event);
    return quit_on(event) ? Quit() : Cmd{};
  }
  std::string View() const override { return view; }

  std::string events;
};

// Owns both ends. Pass it by reference: a copy would close the same descriptors a second time.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseWrite();
    close(fds[0]);
  }
  void Write(std::string_view s) {
    ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size()));
  }
  // Gives the reader its end of file. The -1 lets the destructor call this again without closing a
  // reused number.
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  // Makes the read end non-blocking, so an empty pipe ends the loop even while its write end is
  // open. The flag stays set, so call this once the program has finished reading.
  std::string ReadAvailable() {
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int read_fd() const { return fds[0]; }
  int write_fd() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

ProgramOptions FromPipe(const Pipe& in) {
  ProgramOptions o;
  o.input_fd = in.read_fd();
  o.render = false;
  return o;
}

TEST(ProgramTest, EscapeSequencesArrivingByteByByteAreOneKey) {
  Pipe in;
  RecordingModel m;
  m.quit_on = [](const std::string& e) { return e == "q"; };
  ProgramOptions o = FromPipe(in);
  o.esc_timeout = 1h;  // were the rest not awaited properly, this test would never end
  // Two three-byte sequences, a two-byte character and a plain key: nine bytes that must become
  // four events.
  in.Write("\x1b[B\x1bOA\xc3\xa9q");
  ASSERT_TRUE(Program(m, o).Run().has_value());
  EXPECT_EQ(m.events, "down,up,\xc3\xa9,q");
}

TEST(ProgramTest, LoneEscCountsAfterTheTimeout) {
  Pipe in;
  RecordingModel m;
  m.quit_on = [](const std::string& e) { return e == "esc"; };
  ProgramOptions o = FromPipe(in);
  // The write end stays open, so no end of file can flush the ESC in place of this timeout.
  o.esc_timeout = 1ms;
  in.Write("\x1b");  // and nothing more: only the timeout can end it
  ASSERT_TRUE(Program(m, o).Run().has_value());
  EXPECT_EQ(m.events, "esc");
}

TEST(ProgramTest, EndOfInputIsAMessageAndAPendingEscFlushes) {
  Pipe in;
  RecordingModel m;
  m.quit_on = [](const std::string& e) { return e == "closed"; };
  ProgramOptions o = FromPipe(in);
  // Too long to wait for, so the end of file has to flush the ESC, and do so before `closed` is
  // delivered.
  o.esc_timeout = 1h;
  in.Write("a\x1b");
  in.CloseWrite();
  ASSERT_TRUE(Program(m, o).Run().has_value());
  EXPECT_EQ(m.events, "a,esc,closed");
}

TEST(ProgramTest, TakesNoByteOfAPipeBeyondWhatItUsed) {
  Pipe in;
  RecordingModel m;
  m.quit_on = [](const std::string& e) { return e == "enter"; };
  // The \r must be handled before more is read: a loop that read in blocks would swallow the next
  // line too and leave nothing for the last check.
  in.Write("1\rnext answer\n");
  ASSERT_TRUE(Program(m, FromPipe(in)).Run().has_value());
  EXPECT_EQ(m.events, "1,enter");
  EXPECT_EQ(in.ReadAvailable(), "next answer\n");
}

TEST(ProgramTest, SendAndQuitFromAnotherThread) {
  RecordingModel m;
  ProgramOptions o;  // no input at all: only the owner can end it
  Program p(m, o);
  std::thread owner([&] {
    p.Send(CustomMsg{std::string("hello")});
    // The message queued first must still be delivered, even if the loop finds both requests at
    // once.
    p.Quit();
  });
  ASSERT_TRUE(p.Run().has_value());
  owner.join();
  EXPECT_EQ(m.events, "hello");
}

TEST(ProgramTest, QuitBeforeRunEndsAtOnce) {
  RecordingModel m;
  Program p(m, ProgramOptions{});
  // Run has to honour this earlier request; with neither input nor ticks, nothing else would end
  // it.
  p.Quit();
  ASSERT_TRUE(p.Run().has_value());
  EXPECT_EQ(m.events, "");
}

TEST(ProgramTest, TicksComeDueAndRepeat) {
  RecordingModel m;
  uint64_t id = NewTickId();
  int ticks = 0;
  m.on_init = [&] { return Tick(1ms, id); };
  // Set further down, because the hook needs the program and the program needs a model that holds
  // the hook. The hook first runs inside Run, when the pointer is valid.
  Program* program = nullptr;
  m.on_event = [&](const std::string& e) {
    if (e == "tick" + std::to_string(id) && ++ticks == 3) program->Quit();
  };
  // The model asks for the next tick from the tick itself.
  class Repeating : public Model {
   public:
    Repeating(RecordingModel& inner, uint64_t id) : inner_(inner), id_(id) {}
    Cmd Init() override { return inner_.Init(); }
    Cmd Update(const Msg& msg) override {
      Cmd c = inner_.Update(msg);
      // The third tick asks for a fourth as well, but the quit made in the hook ends the loop
      // first, so the count stays at 3.
      if (std::holds_alternative<TickMsg>(msg)) c.Add(Tick(1ms, id_));
      return c;
    }
    std::string View() const override { return ""; }

   private:
    RecordingModel& inner_;
    uint64_t id_;
  } repeating(m, id);
  Program p(repeating, ProgramOptions{});
  program = &p;
  ASSERT_TRUE(p.Run().has_value());
  EXPECT_EQ(ticks, 3);
}

TEST(ProgramTest, PrintsAboveTheViewAndErasesAnEmptyFinalView) {
  Pipe in;
  Pipe out;
  RecordingModel m;
  m.view = "working...";
  m.quit_on = [&](const std::string& e) {
    // Cleared within the update that quits, so the final view is already empty when it is drawn.
    if (e == "x") m.view = "";
    return e == "x";
  };
  ProgramOptions o;
  o.input_fd = in.read_fd();
  o.output_fd = out.write_fd();
  o.render = true;
  Program p(m, o);
  std::thread owner([&] {
    // Queued before the key that ends the loop, so the line is waiting by the time the quit comes.
    p.Println("from the owner");
    in.Write("x");
  });
  ASSERT_TRUE(p.Run().has_value());
  owner.join();
  testsupport::VirtualScreen screen(80, 10);
  std::string bytes = out.ReadAvailable();
  screen.Feed(bytes);
  EXPECT_EQ(screen.Text(), "from the owner") << testsupport::Printable(bytes);
  EXPECT_NE(bytes.find("working..."), std::string::npos);
}

TEST(ProgramTest, WithoutDrawingPrintedLinesGoOutPlainly) {
  Pipe out;
  RecordingModel m;
  m.view = "never drawn";
  m.on_init = [] { return Batch({Println("line"), Quit()}); };
  ProgramOptions o;
  o.output_fd = out.write_fd();
  o.render = false;
  ASSERT_TRUE(Program(m, o).Run().has_value());
  EXPECT_EQ(out.ReadAvailable(), "line\n");
}

TEST(ProgramTest, AModelThatThrowsFailsTheRunAndTheTerminalIsRestored) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Lets the read loop at the end stop once the output is used up, though the slave is still open.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  termios before{};
  tcgetattr(slave, &before);

  class Throwing : public Model {
   public:
    explicit Throwing(int slave) : slave_(slave) {}
    Cmd Update(const Msg& msg) override {
      if (!std::holds_alternative<KeyMsg>(msg)) return {};
      tcgetattr(slave_, &during);
      throw std::runtime_error("model broke");
    }
    std::string View() const override { return "prompt"; }
    termios during{};

   private:
    int slave_;
  } model(slave);

  ProgramOptions o;
  o.input_fd = slave;
  o.output_fd = slave;
  // Typed before raw mode is on, so the switch must keep pending input; the model throws on this
  // key.
  ASSERT_EQ(write(master, "x", 1), 1);
  Status status = Program(model, o).Run();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "terminal program failed: model broke");
  EXPECT_EQ(model.during.c_lflag & (ECHO | ICANON), 0u);  // it was raw while running
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(testsupport::SettingsString(after), testsupport::SettingsString(before));

  std::string bytes;
  char buf[1024];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  testsupport::VirtualScreen screen(80, 24);
  screen.Feed(bytes);
  EXPECT_EQ(screen.Text(), "");  // the broken prompt is taken off the screen
  EXPECT_TRUE(screen.cursor_visible());
  close(master);
  close(slave);
}

TEST(ProgramTest, ABrokenInputIsAnError) {
  RecordingModel m;
  ProgramOptions o;
  o.input_fd = 1000;  // not open
  Status status = Program(m, o).Run();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "reading the terminal input: Bad file descriptor");
}

TEST(FeedKeysTest, StopsAtTheQuit) {
  RecordingModel m;
  m.quit_on = [](const std::string& e) { return e == "enter"; };
  EXPECT_TRUE(FeedKeys(m, "ab\rcd"));
  EXPECT_EQ(m.events, "a,b,enter");
  // A lone ESC is flushed when the bytes run out, with no `closed` after it.
  RecordingModel n;
  EXPECT_FALSE(FeedKeys(n, "\x1b"));
  EXPECT_EQ(n.events, "esc");
}

}  // namespace
}  // namespace velkorin::tui
