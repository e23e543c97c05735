/*
 * Runs the path helpers, reads, writes, folder creation and link checks against real files in a
 * fresh temporary folder for each test. A write test usually plants a file with Put, calls the
 * function, then looks at content, mode and leftovers through Get, ModeOf and Names. Writes that
 * fail midway are made by replacing writeCalls(), and deaths midway by forking a child that
 * signals itself from inside its write call. The umask, the environment, the working folder and
 * writeCalls() belong to the whole process, so a test that changes one must put it back before the
 * next runs.
 */
#include "fileutil/fileutil.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/scoped_override.h"
#include "platform/syserror.h"
#include "tests/support/common/env.h"

namespace velkorin::fileutil {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  // A null `value` unsets the variable, which is a different case from setting it to an empty
  // string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An old value that was empty is restored as empty; a variable that did not exist is removed
    // again.
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer and used again in the destructor, so the name must outlive the object;
  // string literals do.
  const char* name_;
  std::optional<std::string> saved_;
};

class FileutilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "fileutil-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer. It makes
    // the folder with mode 0700, which other users cannot enter.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // With a fixed mask the expected modes do not depend on who runs the tests: 0644 asked for
    // stays 0644.
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    fs::remove_all(dir_);
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  static void Put(const std::string& path, std::string_view content, mode_t mode) {
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the mode changes. chmod ignores the umask, so 0664 stays 0664 under 022, and a mode of 0444
    // comes too late to block the write.
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
  }
  static std::string Get(const std::string& path) {
    auto r = ReadFile(path);
    // A failed read becomes text in angle brackets, so a comparison with the expected content
    // fails and shows the error.
    return r ? *r : "<" + r.error().Text() + ">";
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself, not at its target. A missing path gives 0, which matches no
    // mode the tests expect.
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  // The names in the test folder, so leftovers of a failed write show.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // The iterator also gives names that begin with a dot, as the temporary files do, but in no
    // fixed order, hence the sort.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
  // TearDown runs even when SetUp stopped at mkdtemp, so this needs a usable value from the start.
  mode_t old_umask_ = 022;
};

TEST_F(FileutilTest, ConfigDirOrderOfSources) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string want_prefix;
  };
  // An empty or relative XDG folder counts as unset and HOME decides. Extra slashes are cleaned
  // away: "/h//" gives "/h/.config/velkorin".
  const Case cases[] = {
      {"/x/cfg", "/h", "/x/cfg/velkorin"},
      {"/x/cfg/", "/h", "/x/cfg/velkorin"},
      {"", "/h", "/h/.config/velkorin"},
      {"relative/cfg", "/h//", "/h/.config/velkorin"},  // a relative XDG folder is ignored
      {nullptr, "/h", "/h/.config/velkorin"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(ConfigDir().value(), c.want_prefix) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(ConfigDir({"locks"}).value(), c.want_prefix + "/locks");
    // An empty element adds nothing, not even a second slash.
    EXPECT_EQ(ConfigDir({"locks", "", "a.lock"}).value(), c.want_prefix + "/locks/a.lock");
  }
}

TEST_F(FileutilTest, ConfigDirFallsBackToPasswordDatabaseNotTemp) {
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  auto dir = ConfigDir();
  // Whether a home is found depends on the password database of the machine, so both outcomes
  // pass. A found folder must be absolute and outside the temporary folder; a failure must say
  // what was looked for.
  if (dir) {
    EXPECT_EQ(dir->front(), '/');
    EXPECT_TRUE(dir->ends_with("/.config/velkorin")) << *dir;
    EXPECT_FALSE(dir->starts_with(fs::temp_directory_path().string())) << *dir;
  } else {
    EXPECT_NE(dir.error().Text().find("per-user configuration folder"), std::string::npos);
  }
}

TEST_F(FileutilTest, HasParentDir) {
  struct Case {
    const char* path;
    const char* name;
    bool want;
  };
  // The comparison takes the whole element and minds case, so "values-fr" and "Values" do not
  // match "values". A file directly under the root has a parent named "/".
  const Case cases[] = {
      {"app/src/main/res/values/strings.xml", "values", true},
      {"res/values-fr/strings.xml", "values", false},
      {"strings.xml", "values", false},
      {"strings.xml", ".", true},
      {"values/strings.xml", "Values", false},
      {"/values/strings.xml", "values", true},
      {"res//values//strings.xml", "values", true},
      {"/strings.xml", "/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasParentDir(c.path, c.name), c.want) << c.path;
}

// The cleaned pair follows Go's filepath.Dir and filepath.Base; the raw pair cuts at the last
// slash and keeps what it cuts as written (a link named "x/.." keeps its meaning).
TEST_F(FileutilTest, FolderAndNameOfAPath) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* raw_dir;
    const char* raw_base;
  };
  // In "link/../x" cleaning drops "link/..", giving "."; if link is a symbolic link, ".." would
  // really lead to the parent of its target, which the raw pair preserves. A raw cut of "a//b"
  // leaves "a/", and "a/b/" has an empty raw name. When the last slash is also the first
  // character, the raw folder is "/" and not empty.
  const Case cases[] = {
      {"res/values/strings.xml", "res/values", "strings.xml", "res/values", "strings.xml"},
      {"strings.xml", ".", "strings.xml", ".", "strings.xml"},
      {"/strings.xml", "/", "strings.xml", "/", "strings.xml"},
      {"a/b/", "a/b", "b", "a/b", ""},
      {"a//b", "a", "b", "a/", "b"},
      {"link/../x", ".", "x", "link/..", "x"},
      {"./x", ".", "x", ".", "x"},
      {"", ".", ".", ".", ""},
      {"/", "/", "/", "/", ""},
      {"///", "/", "/", "//", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirName(c.path), c.dir) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(RawDir(c.path), c.raw_dir) << c.path;
    EXPECT_EQ(RawBase(c.path), c.raw_base) << c.path;
  }
}

TEST_F(FileutilTest, ReadFileKeepsBytesAndReportsAbsence) {
  // The length is given because the literal holds a zero byte, at which the one-argument
  // constructor would stop after "a".
  std::string bytes("a\0b\r\n\xff", 6);
  Put(Path("f"), bytes, 0644);
  EXPECT_EQ(ReadFile(Path("f")).value(), bytes);
  // Larger than one read, and files whose size the system does not tell (a pipe, a file of
  // /proc that reports none) are read whole as well.
  std::string large(300 * 1024 + 7, 'x');
  // Marks each multiple of 4093 with the low byte of its offset (offset 4093 gets 253), so a block
  // that is lost, repeated or swapped changes the content.
  for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i);
  Put(Path("large"), large, 0644);
  EXPECT_EQ(ReadFile(Path("large")).value(), large);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs its
  // own thread; on one thread the test would hang here.
  std::thread writer([&] { Put(Path("fifo"), large, 0600); });
  EXPECT_EQ(ReadFile(Path("fifo")).value(), large);
  writer.join();
  EXPECT_NE(ReadFile("/proc/self/status").value().find("Name:"), std::string::npos);
  auto missing = ReadFile(Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + Path("missing") + ": no such file or directory");
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
  // A folder can be opened for reading and fails only at the read, hence "read" and not "open" in
  // the text. It exists, so the error must not carry NotFoundDetail.
  auto folder = ReadFile(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().As<clierror::NotFoundDetail>(), nullptr);
  EXPECT_EQ(folder.error().Text(), "read " + dir_ + ": is a directory");
}

TEST_F(FileutilTest, ReadFileIntoReadsIntoTheMemoryGiven) {
  const std::string bytes(70 * 1024 + 3, 'b');
  Put(Path("f"), bytes, 0644);
  std::string place;
  std::vector<size_t> asked;
  // Notes each size asked for and hands out a buffer of that size. The assign may move the buffer,
  // so just the pointer given last is valid, which is all ReadFileInto may rely on.
  auto into = [&](size_t size) {
    asked.push_back(size);
    place.assign(size, '\0');
    return place.data();
  };
  auto read = ReadFileInto(Path("f"), into);
  // The first check is for success of the read, the second for a count being present; a null from
  // the callback succeeds without a count.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, bytes.size());
  EXPECT_EQ(place, bytes);
  // A file of no known size is read whole, then placed.
  Put(Path("empty"), "", 0644);
  EXPECT_EQ(ReadFileInto(Path("empty"), into).value(), std::optional<size_t>(0));
  read = ReadFileInto("/proc/self/status", into);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(place.size(), **read);
  EXPECT_NE(place.find("Name:"), std::string::npos);
  EXPECT_EQ(ReadFileInto(Path("f"), [](size_t) -> char* { return nullptr; }).value(), std::nullopt);
  // A file that grows as it is read is placed again, whole; one that shrinks fills its place in
  // part.
  asked.clear();
  // The callback runs between learning the size and reading the bytes, so the file can be changed
  // at exactly that moment. It grows on the first request alone: 71683 bytes are asked for, then
  // 71687 once the four extra bytes are noticed.
  auto grown = ReadFileInto(Path("f"), [&](size_t size) {
    if (asked.empty()) Put(Path("f"), bytes + "more", 0644);
    return into(size);
  });
  EXPECT_EQ(grown.value(), std::optional<size_t>(bytes.size() + 4));
  EXPECT_EQ(asked, (std::vector<size_t>{bytes.size(), bytes.size() + 4}));
  EXPECT_EQ(place, bytes + "more");
  // The file holds 71687 bytes when its size is taken and 5 when it is read. The count tells the
  // caller how much of the buffer counts; the rest is not text.
  auto shrunk = ReadFileInto(Path("f"), [&](size_t size) {
    Put(Path("f"), "short", 0644);
    return into(size);
  });
  EXPECT_EQ(shrunk.value(), std::optional<size_t>(5));
  EXPECT_EQ(place.substr(0, 5), "short");
  // Failures read as ReadFile's.
  auto missing = ReadFileInto(Path("missing"), into);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + Path("missing") + ": no such file or directory");
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
}

TEST_F(FileutilTest, FileModes) {
  struct Case {
    const char* name;
    std::optional<mode_t> existing;  // mode of a file already there
    mode_t asked;
    mode_t want;
    mode_t mask = 022;
  };
  // A new shared file gets the asked mode less the mask: 0644 under 027 gives 0640. An existing
  // file keeps its mode whether wider or narrower than asked. A private 0600 overrides both rules,
  // so an old 0644 is narrowed and a mask of 0 changes nothing.
  const Case cases[] = {
      {"new localization file", std::nullopt, 0644, 0644},
      {"new file under a strict umask", std::nullopt, 0644, 0640, 027},
      {"rewritten file keeps a wider mode", 0664, 0644, 0664},
      {"rewritten file keeps a narrower mode", 0640, 0644, 0640},
      {"new private file", std::nullopt, 0600, 0600},
      {"private file over a shared one", 0644, 0600, 0600},
      {"private file under a loose umask", std::nullopt, 0600, 0600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = Path("target.json");
    fs::remove(p);
    if (c.existing) Put(p, "old", *c.existing);
    // The mask applies to the write alone. If the ASSERT below leaves the test early, TearDown
    // still restores the mask of the process.
    umask(c.mask);
    ASSERT_TRUE(WriteFileSecure(p, "new content", c.asked));
    umask(022);
    EXPECT_EQ(Get(p), "new content");
    EXPECT_EQ(ModeOf(p), c.want) << std::oct << ModeOf(p);
    EXPECT_EQ(Names(), std::vector<std::string>{"target.json"});
  }
}

TEST_F(FileutilTest, FolderModes) {
  ASSERT_TRUE(MkdirAllSecure(Path("locales/fr/LC_MESSAGES"), 0755));
  for (const char* d : {"locales", "locales/fr", "locales/fr/LC_MESSAGES"}) {
    EXPECT_EQ(ModeOf(Path(d)), 0755u) << d;
  }
  // Existing folders are never re-restricted nor widened; only the missing leaf is made.
  chmod(Path("locales").c_str(), 0775);
  // The trailing slash must not count as one more, unnamed level: "de" itself is the leaf and gets
  // 0700.
  ASSERT_TRUE(MkdirAllSecure(Path("locales/de/"), 0700));
  EXPECT_EQ(ModeOf(Path("locales")), 0775u);
  EXPECT_EQ(ModeOf(Path("locales/de")), 0700u);
  chmod(Path("locales/fr").c_str(), 0711);
  // Asking for a folder that is already there succeeds and leaves its 0711 alone.
  ASSERT_TRUE(MkdirAllSecure(Path("locales/fr"), 0755));
  EXPECT_EQ(ModeOf(Path("locales/fr")), 0711u);

  // Relative paths climb to the working folder, which exists.
  {
    testsupport::ScopedChdir in(dir_);
    // Doubled and trailing slashes and a leading "./" name the same folders as the clean path:
    // "rel/a//b/" makes rel/a/b.
    ASSERT_TRUE(MkdirAllSecure("rel/a//b/", 0755));
    ASSERT_TRUE(MkdirAllSecure("./dot/c", 0755));
  }
  EXPECT_TRUE(fs::is_directory(Path("rel/a/b")));
  EXPECT_TRUE(fs::is_directory(Path("dot/c")));

  Put(Path("file"), "x", 0644);
  auto blocked = MkdirAllSecure(Path("file/sub"), 0755);
  ASSERT_FALSE(blocked);
  // The error names the element that stands in the way, "file", not the path that was asked for.
  EXPECT_EQ(blocked.error().Text(), "mkdir " + Path("file") + ": not a directory");
}

TEST_F(FileutilTest, FailedWriteLeavesOldFileWhole) {
  std::string p = Path("strings.xml");
  const std::string old = "<resources>old content</resources>\n";
  Put(p, old, 0644);
  struct Case {
    const char* name;
    WriteCalls calls;
    std::string want_error;
  };
  // Builds a write call that really writes half of the data the first time and fails with `err`
  // from then on. The short count is no error, so the writer has to go on with the rest: of 10000
  // bytes 5000 land, and the second call fails.
  auto half_then = [](int err) {
    return [err, calls = 0](int fd, const void* data, size_t size) mutable -> ssize_t {
      if (calls++ == 0) return ::write(fd, data, size / 2);
      errno = err;
      return -1;
    };
  };
  // Both texts name the target `p`, although the failing call worked on the temporary file, whose
  // name would mean nothing to the user.
  const Case cases[] = {
      {"disk full midway",
       {half_then(ENOSPC), [](int fd) { return ::fsync(fd); }},
       "write " + p + ": no space left on device"},
      {"flush fails",
       {[](int fd, const void* d, size_t n) { return ::write(fd, d, n); },
        [](int) {
          // errno has to be set before returning -1, because the error text is made from it.
          errno = EIO;
          return -1;
        }},
       "sync " + p + ": input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedOverride seam(writeCalls(), c.calls);
    auto r = WriteFileSecure(p, std::string(10000, 'n'), 0644);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want_error);
    EXPECT_EQ(Get(p), old);
    EXPECT_EQ(ModeOf(p), 0644u);
    EXPECT_EQ(Names(), std::vector<std::string>{"strings.xml"});  // no temporary file left
  }
  // The default calls are back.
  ASSERT_TRUE(WriteFileSecure(p, "fine", 0644));
  EXPECT_EQ(Get(p), "fine");
}

TEST_F(FileutilTest, ProcessKilledMidwayLeavesOldFileWhole) {
  std::string p = Path("app.lock");
  const std::string old = "version: 1\nentries: {}\n";
  Put(p, old, 0600);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Replaces the calls in the child's copy of memory; the parent keeps the real ones for its
    // later write.
    platform::ScopedOverride seam(writeCalls(),
                                  WriteCalls{[](int fd, const void* data, size_t size) -> ssize_t {
                                               (void)::write(fd, data, size / 2);
                                               // No process can catch SIGKILL, so no cleanup runs
                                               // and the half-written temporary file of 2048 bytes
                                               // stays behind.
                                               raise(SIGKILL);
                                               return -1;
                                             },
                                             [](int fd) { return ::fsync(fd); }});
    (void)WriteFileSecure(p, std::string(4096, 'x'), 0600);
    // Reached only if the kill did not happen; the parent then sees a normal exit and fails. _exit
    // keeps the child from running the rest of the test program.
    _exit(0);
  }
  int status = 0;
  // Collecting the child also frees its process id. Until then the dead child still occupies it
  // and could pass for a running process.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Get(p), old);
  EXPECT_EQ(ModeOf(p), 0600u);

  // The killed write leaves its temporary file, under a name that tells it apart; the next
  // write into the folder removes it, since the process that made it is gone.
  std::vector<std::string> names = Names();
  // A dot sorts before letters, so the temporary file comes first and app.lock second.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "app.lock");
  EXPECT_TRUE(IsTempFileName(Path(names[0]))) << names[0];
  EXPECT_TRUE(names[0].starts_with(".app.lock.velkorin-tmp-" + std::to_string(pid) + "-"));
  ASSERT_TRUE(WriteFileSecure(Path("other.json"), "{}", 0644));
  EXPECT_EQ(Names(), (std::vector<std::string>{"app.lock", "other.json"}));
}

// SIGTERM, SIGHUP and Ctrl+C in the middle of a write end the process as they would, but first
// remove the temporary file: the old file stays whole and nothing is left beside it.
TEST_F(FileutilTest, SignalMidwayRemovesTheTemporaryFile) {
  std::string p = Path("strings.xml");
  const std::string old = "<resources/>\n";
  Put(p, old, 0644);
  // Each signal ends the process that gets it, so each needs a child of its own.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Called in the child so that the signal handling of the test program itself stays as it
      // was. It must come before the write that the signal interrupts.
      RemoveTempFilesOnSignals();
      platform::ScopedOverride seam(
          writeCalls(), WriteCalls{[sig](int fd, const void* data, size_t size) -> ssize_t {
                                     (void)::write(fd, data, size / 2);
                                     // raise returns after the handler has run, so the signal
                                     // arrives while the temporary file exists and is half
                                     // written.
                                     raise(sig);
                                     return -1;
                                   },
                                   [](int fd) { return ::fsync(fd); }});
      (void)WriteFileSecure(p, std::string(4096, 'x'), 0644);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The process must die of the signal itself, not exit with a code, so that a parent such as a
    // shell sees why it ended.
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Get(p), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"strings.xml"});
  }
}

TEST_F(FileutilTest, TempFilesOfLiveProcessesStay) {
  // This process's own and a running process's temporary files may be writes in flight.
  const std::string mine = ".a.json.velkorin-tmp-" + std::to_string(getpid()) + "-0a1b2c3d4e5f";
  // The parent process is sure to be running and has another id than this one, so this covers a
  // foreign live writer.
  const std::string parent = ".b.json.velkorin-tmp-" + std::to_string(getppid()) + "-00";
  Put(Path(mine), "x", 0600);
  Put(Path(parent), "x", 0600);
  ASSERT_TRUE(WriteFileSecure(Path("c.json"), "{}", 0644));
  EXPECT_EQ(Names(), (std::vector<std::string>{mine, parent, "c.json"}));

  // Only the last element of a path counts, so a folder in front does not matter.
  for (const char* name : {".x.velkorin-tmp-12-ab", "dir/.strings.xml.velkorin-tmp-1-0"}) {
    EXPECT_TRUE(IsTempFileName(name)) << name;
  }
  // In turn these lack the leading dot, the file name, the random part, a plain process id (a
  // minus sign precedes it) and the marker itself; the last is an ordinary file.
  for (const char* name : {"x.velkorin-tmp-12-ab", ".velkorin-tmp-12-ab", ".x.velkorin-tmp-12",
                           ".x.velkorin-tmp--1-a", ".x.tmp-0a1b2c3d4e5f", "strings.xml"}) {
    EXPECT_FALSE(IsTempFileName(name)) << name;
  }
}

TEST_F(FileutilTest, EnsureWriteInsideRefusesLinksLeadingOut) {
  fs::create_directories(Path("project/sub"));
  fs::create_directories(Path("outside"));
  Put(Path("outside/.bash_login"), "keep", 0644);
  Put(Path("project/sub/real.lock"), "", 0644);
  // A relative link target is taken from the folder that holds the link: this one stays in the
  // project, while "../outside" leads to the folder beside it.
  fs::create_symlink("sub/real.lock", Path("project/inside.lock"));
  fs::create_symlink(Path("outside/.bash_login"), Path("project/file.lock"));
  fs::create_symlink("../outside/missing", Path("project/dangling.lock"));
  fs::create_symlink("../outside", Path("project/out"));
  fs::create_symlink("loop.lock", Path("project/loop.lock"));

  EXPECT_TRUE(EnsureWriteInside(Path("project/plain.lock")));
  EXPECT_TRUE(EnsureWriteInside(Path("project/inside.lock")));
  EXPECT_TRUE(EnsureWriteInside(Path("project/sub/x"), Path("project")));
  // Three ways out: a link to a file, a link whose target does not exist yet, where a write would
  // create it, and a linked folder in the middle of the path.
  for (const char* name : {"file.lock", "dangling.lock", "out/x.yml"}) {
    auto st = EnsureWriteInside(Path(std::string("project/") + name), Path("project"));
    ASSERT_FALSE(st) << name;
    // The message shows the resolved location, so this prefix matches only when the path of the
    // temporary folder has no link in it.
    EXPECT_TRUE(st.error().Text().starts_with("refusing to write " + Path("project/") + name +
                                              ": its real location " + Path("outside/")))
        << st.error().Text();
  }
  // By default the folder the file is named in is the project.
  EXPECT_FALSE(EnsureWriteInside(Path("project/file.lock")));
  // A link to itself has no real location, so the answer is an error and not "inside".
  EXPECT_FALSE(EnsureWriteInside(Path("project/loop.lock")));
  EXPECT_EQ(Get(Path("outside/.bash_login")), "keep");
}

TEST_F(FileutilTest, RewrittenFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  std::string p = Path("strings.xml");
  Put(p, "old", 0640);
  // The ids need no account behind them; they just have to differ from those of the test process.
  ASSERT_EQ(chown(p.c_str(), 1234, 5678), 0);
  ASSERT_TRUE(WriteFileSecure(p, "new", 0644));
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  // The old 0640 wins over the 0644 asked for, as for any shared rewrite.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Get(p), "new");
}

TEST_F(FileutilTest, SymlinkedTargetIsReplacedAtItsRealLocation) {
  fs::create_directories(Path("shared/fr"));
  fs::create_directories(Path("app"));
  Put(Path("shared/fr/strings.json"), "{}", 0664);
  fs::create_symlink("../shared/fr/strings.json", Path("app/fr.json"));
  fs::create_symlink("fr.json", Path("app/chain.json"));  // a link to a link

  // The chain runs from chain.json to fr.json to shared/fr/strings.json. A rename replaces a link
  // instead of following it, so the real path must be found first or chain.json would turn into a
  // plain file.
  ASSERT_TRUE(WriteFileSecure(Path("app/chain.json"), "{\"a\":1}", 0644));
  EXPECT_TRUE(fs::is_symlink(Path("app/chain.json")));
  EXPECT_TRUE(fs::is_symlink(Path("app/fr.json")));
  EXPECT_EQ(Get(Path("shared/fr/strings.json")), "{\"a\":1}");
  EXPECT_EQ(ModeOf(Path("shared/fr/strings.json")), 0664u);
  // The temporary file is made beside the real file, so this is the folder where a leftover would
  // show.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("shared/fr")), fs::directory_iterator()), 1);

  // A dangling link creates the file it names.
  fs::create_symlink("../shared/de.json", Path("app/de.json"));
  ASSERT_TRUE(WriteFileSecure(Path("app/de.json"), "{}", 0644));
  EXPECT_TRUE(fs::is_symlink(Path("app/de.json")));
  EXPECT_EQ(Get(Path("shared/de.json")), "{}");

  fs::create_symlink("loop", Path("loop"));
  // The loop is refused with the path as the caller gave it.
  auto looped = WriteFileSecure(Path("loop"), "x", 0644);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().Text(), "open " + Path("loop") + ": too many levels of symbolic links");
}

TEST_F(FileutilTest, WriteRefusals) {
  fs::create_directories(Path("folder"));
  auto on_folder = WriteFileSecure(Path("folder"), "x", 0644);
  ASSERT_FALSE(on_folder);
  EXPECT_EQ(on_folder.error().Text(), "write " + Path("folder") + ": not a regular file");

  // Writing does not create missing parents; a caller needs MkdirAllSecure first. The error names
  // the target and carries NotFoundDetail.
  auto no_parent = WriteFileSecure(Path("missing/f.json"), "x", 0644);
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().Text(),
            "open " + Path("missing/f.json") + ": no such file or directory");
  EXPECT_NE(no_parent.error().As<clierror::NotFoundDetail>(), nullptr);
}

TEST_F(FileutilTest, ReadOnlyFileIsNotReplaced) {
  Put(Path("readonly.po"), "keep", 0444);
  // Renaming over a file needs write permission on the folder, not on the file, so a read-only
  // file would be replaced without a check of its own. The result is returned as text so that a
  // child process can compare it too.
  auto attempt = [&]() -> std::string {
    auto r = WriteFileSecure(Path("readonly.po"), "x", 0644);
    if (r) return "written";
    if (platform::ErrnoOf(r.error()) != EACCES)
      return "errno " + std::to_string(platform::ErrnoOf(r.error()));
    return r.error().Text();
  };
  const std::string want = "open " + Path("readonly.po") + ": permission denied";
  if (geteuid() != 0) {
    EXPECT_EQ(attempt(), want);
  } else {
    // Root may write anything; an ordinary user is what the check is for.
    chmod(dir_.c_str(), 0777);
    // Giving up root cannot be undone, so it happens in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group goes first, since without the root user id the process may no longer change it.
      // Exit code 2 marks a failed switch, 1 a wrong answer.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      // A failed expectation in the child would not reach the parent's results, so the verdict
      // travels as the exit code.
      _exit(attempt() == want ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Get(Path("readonly.po")), "keep");
}

TEST_F(FileutilTest, EmptyAndLargeContent) {
  ASSERT_TRUE(WriteFileSecure(Path("empty"), "", 0644));
  EXPECT_EQ(Get(Path("empty")), "");
  std::string big(3 << 20, 'z');
  // A zero byte inside 3145728 bytes shows that the length decides how much is written, not a
  // terminator.
  big[12345] = '\0';
  ASSERT_TRUE(WriteFileSecure(Path("big"), big, 0644));
  EXPECT_EQ(Get(Path("big")), big);
}

}  // namespace
}  // namespace velkorin::fileutil
