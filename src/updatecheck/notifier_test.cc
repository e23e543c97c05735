// The update notice scenarios, with a fake release list and a fake clock.
#include "updatecheck/notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/common/fake_clock.h"
#include "tests/support/fake_service/fake_service.h"

namespace velkorin::updatecheck {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::system_clock;

// The highest number belongs to a pre-release and the last entry is the oldest, so v1.1.0 comes
// out only when pre-releases are skipped and versions are compared.
constexpr char kList[] =
    R"([{"tag_name":"v1.1.0","prerelease":false},{"tag_name":"v1.2.0-rc.1","prerelease":true},)"
    R"({"tag_name":"v1.0.5","draft":false}])";

std::string Notice(const std::string& version) {
  return "A newer version of the Velkorin CLI is available: " + version +
         "\nUpdate instructions: https://velkorin.dev/docs#cli-update\n";
}

// Gives each test its own folder, clock and release list. Run builds a new notifier each time, so
// whatever one run knows of an earlier one has passed through the cache file.
class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array. The
    // folders below it are left for the first save to create.
    char tmpl[] = "/tmp/updatecheck-test-XXXXXX";
    dir = mkdtemp(tmpl);
    cache = dir + "/cache/velkorin/update-check.json";
  }
  void TearDown() override { fs::remove_all(dir); }

  // A notifier for `version` whose release list is `list` (or fails with `status`).
  std::unique_ptr<Notifier> Make(const std::string& version) {
    NotifierOptions o;
    o.cache_path = cache;
    o.clock = &clock;
    // Reads the fixture's fields at the time of the fetch, so a test can change the list, status
    // or network between runs. The lambda holds `this` and must not outlive the fixture.
    o.fetch = [this](const platform::Context&,
                     const std::string& url) -> clierror::Result<ReleaseReply> {
      ++fetches;
      last_url = url;
      if (network_down) return clierror::Fail(clierror::Plain("connection refused"));
      return ReleaseReply{status, list};
    };
    return std::make_unique<Notifier>(version, o);
  }

  std::string Run(const std::string& version = "1.0.0") {
    std::ostringstream out;
    EXPECT_TRUE(Make(version)->MaybeNotify(platform::Context::Background(), &out));
    return out.str();
  }

  std::string CacheText() {
    std::ifstream in(cache);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A failed assertion leaves only this helper; the calling test goes on.
  void WriteCache(const CacheRecord& r) { ASSERT_TRUE(SaveCache(cache, r)); }

  Timestamp At(Clock::time_point t) { return Timestamp::FromTimePoint(t); }

  std::string dir, cache;
  // This is 2024-05-01T10:00:00Z, the time written out in the expected cache text.
  testsupport::FakeClock clock{Clock::time_point(std::chrono::seconds(1714557600))};
  std::string list = kList;
  long status = 200;
  bool network_down = false;
  int fetches = 0;
  std::string last_url;
};

TEST_F(NotifierTest, DevelopmentAndPreReleaseBuildsNeverCheck) {
  // Stale and holding a far newer release, the cache would bring on a request or a notice if any
  // of these versions passed the first check.
  WriteCache(CacheRecord{At(clock.WallNow() - hours(48)), "v9.0.0", "", Timestamp{}});
  std::string before = CacheText();
  for (const char* version : {"dev", "", "1.2.0-beta.1", "banana"}) {
    EXPECT_EQ(Run(version), "") << version;
  }
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(CacheText(), before);
}

TEST_F(NotifierTest, FirstRunAsksAndNotifies) {
  EXPECT_EQ(Run(), Notice("v1.1.0"));
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(last_url, std::string(DefaultReleasesURL()) + "?per_page=100");
  EXPECT_EQ(CacheText(),
            R"({"checked_at":"2024-05-01T10:00:00Z","latest_version":"v1.1.0",)"
            R"("last_notified_version":"v1.1.0","last_notified_at":"2024-05-01T10:00:00Z"})");
  struct stat st {};
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(fs::path(cache).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A temporary file left behind by the save would show up as a second entry.
  int files = 0;
  for (const auto& e : fs::directory_iterator(fs::path(cache).parent_path())) {
    ++files;
    EXPECT_EQ(e.path().filename(), "update-check.json");
  }
  EXPECT_EQ(files, 1);
}

TEST_F(NotifierTest, WithinADayNothingIsAskedPrintedOrWritten) {
  Run();
  struct stat before {};
  stat(cache.c_str(), &before);
  std::string text = CacheText();
  clock.Advance(hours(1));
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(fetches, 1);
  struct stat after {};
  stat(cache.c_str(), &after);
  // Saving renames a new file over the old one, so an unchanged inode shows that nothing was
  // written, even with equal text.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(CacheText(), text);
}

TEST_F(NotifierTest, AfterADayItAsksAndNotifiesAgain) {
  WriteCache(CacheRecord{At(clock.WallNow() - hours(25)), "v1.1.0", "v1.1.0",
                         At(clock.WallNow() - hours(25))});
  EXPECT_EQ(Run(), Notice("v1.1.0"));
  EXPECT_EQ(fetches, 1);
}

TEST_F(NotifierTest, NewerReleaseInAFreshCacheIsShownAtOnce) {
  WriteCache(CacheRecord{At(clock.WallNow() - hours(1)), "v1.3.0", "v1.1.0",
                         At(clock.WallNow() - hours(1))});
  EXPECT_EQ(Run(), Notice("v1.3.0"));
  EXPECT_EQ(fetches, 0);
  auto r = DecodeCache(CacheText());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->last_notified_version, "v1.3.0");
  EXPECT_EQ(r->last_notified_at, At(clock.WallNow()));
  // Printing a notice is no check; moving this time would put off the next request.
  EXPECT_EQ(r->checked_at, At(clock.WallNow() - hours(1)));
}

TEST_F(NotifierTest, NoNoticeWhenUpToDate) {
  EXPECT_EQ(Run("1.1.0"), "");
  EXPECT_EQ(Run("v2.0.0"), "");
  auto r = DecodeCache(CacheText());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->latest_version, "v1.1.0");
  EXPECT_TRUE(r->last_notified_at.IsZero());
  // Looks at the raw text, because decoding gives the same empty name for an absent member and an
  // empty one.
  EXPECT_THAT(CacheText(), Not(HasSubstr("last_notified_version")));
}

TEST_F(NotifierTest, FailedRequestRecordsTheCheckAndKeepsTheRelease) {
  WriteCache(CacheRecord{At(clock.WallNow() - hours(25)), "v1.3.0", "", Timestamp{}});
  for (long code : {403L, 500L}) {
    status = code;
    EXPECT_EQ(Run(), "") << code;
    auto r = DecodeCache(CacheText());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->checked_at, At(clock.WallNow()));
    EXPECT_EQ(r->latest_version, "v1.3.0");
    // Makes the failed check stale, so that the next failure is really asked for; the three
    // failures add up to three fetches.
    clock.Advance(hours(25));
  }
  network_down = true;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(fetches, 3);
  // The cache is fresh now; the notice that was due shows on the next run.
  clock.Advance(hours(1));
  EXPECT_EQ(Run(), Notice("v1.3.0"));
  EXPECT_EQ(fetches, 3);
}

TEST_F(NotifierTest, WhichReleasesCount) {
  // An expected version has the "v" even where the tag lacks it, and keeps its build metadata.
  // Metadata does not count in the comparison, so v1.4.0+b2 does not displace v1.4.0. Malformed
  // lists and lists without a stable release both end in silence.
  struct Case {
    std::string list;
    std::string want;  // "" means no notice
  } cases[] = {
      {R"([{"tag_name":"1.4.0"}])", "v1.4.0"},
      {R"([{"tag_name":"v1.4.0+build5"}])", "v1.4.0+build5"},
      {R"([{"tag_name":"v3.0.0","draft":true},{"tag_name":"v1.2.0"}])", "v1.2.0"},
      {R"([{"tag_name":"v1.4.0"},{"tag_name":"v1.4.0+b2"},{"tag_name":"v1.3.9"}])", "v1.4.0"},
      {R"([{"tag_name":"v1.0.5"},{"tag_name":"v1.5"}])", "v1.5"},
      {R"([{"TAG_NAME":"v1.6.0","extra":{}}])", "v1.6.0"},
      {R"([{"tag_name":"nightly"},{"tag_name":"v2.0.0-rc.1"}])", ""},
      {R"([])", ""},
      {R"(null)", ""},
      {R"({"message":"Not Found"})", ""},
      {R"([{"tag_name":7}])", ""},
      {R"([{"tag_name":"v5.0.0","prerelease":"no"}])", ""},
      {R"([{"tag_name":"v5.0.0"})", ""},
  };
  for (const Case& c : cases) {
    // Without this the answer of the case before would still be fresh and the new list never
    // fetched.
    fs::remove(cache);
    list = c.list;
    EXPECT_EQ(Run(), c.want.empty() ? "" : Notice(c.want)) << c.list;
  }
}

TEST_F(NotifierTest, BrokenCacheIsReplaced) {
  fs::create_directories(fs::path(cache).parent_path());
  for (const char* broken :
       {"{not json", R"({"checked_at":"yesterday"})", R"({"latest_version":5})", "[]"}) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the run. It also overwrites the good cache left by the previous round.
    std::ofstream(cache) << broken;
    EXPECT_EQ(Run(), Notice("v1.1.0")) << broken;
    EXPECT_TRUE(DecodeCache(CacheText()).has_value()) << broken;
  }
}

TEST_F(NotifierTest, UnwritableCacheIsSwallowed) {
  // A folder that cannot be made, whoever runs the test: its parent is a file.
  std::ofstream(dir + "/file") << "x";
  NotifierOptions o;
  o.cache_path = dir + "/file/sub/update-check.json";
  o.clock = &clock;
  o.fetch = [this](const platform::Context&, const std::string&) {
    ++fetches;
    return clierror::Result<ReleaseReply>(ReleaseReply{200, list});
  };
  std::ostringstream out;
  EXPECT_TRUE(Notifier("1.0.0", o).MaybeNotify(platform::Context::Background(), &out));
  // The notice is printed before the save is tried, so the failure cannot suppress it.
  EXPECT_EQ(out.str(), Notice("v1.1.0"));
}

// Points HOME and XDG_CACHE_HOME at given values for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, since setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // An empty `old_` means the variable was not set, which is restored as unset and not as an empty
  // value.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(NotifierTest, CacheFolderFromTheEnvironment) {
  {
    ScopedEnv xdg("XDG_CACHE_HOME", (dir + "/xdg").c_str());
    ScopedEnv home("HOME", (dir + "/home").c_str());
    EXPECT_EQ(DefaultCachePath(), dir + "/xdg/velkorin/update-check.json");
  }
  {
    ScopedEnv xdg("XDG_CACHE_HOME", "relative/cache");
    ScopedEnv home("HOME", (dir + "/home").c_str());
    EXPECT_EQ(DefaultCachePath(), dir + "/home/.cache/velkorin/update-check.json");
  }
  // Both stay in force to the end of the test, so the notifier below cannot fall back to the
  // user's own cache folder.
  ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(DefaultCachePath(), "");
  // Without a cache folder the notice still works; nothing is written anywhere.
  NotifierOptions o;
  o.clock = &clock;
  o.fetch = [this](const platform::Context&, const std::string&) {
    ++fetches;
    return clierror::Result<ReleaseReply>(ReleaseReply{200, list});
  };
  Notifier n("1.0.0", o);
  EXPECT_EQ(n.cache_path(), "");
  std::ostringstream out;
  n.MaybeNotify(out);
  n.MaybeNotify(out);
  EXPECT_EQ(out.str(), Notice("v1.1.0") + Notice("v1.1.0"));
  EXPECT_EQ(fetches, 2);
}

TEST_F(NotifierTest, NoWriterDiscardsTheNoticeButRemembersIt) {
  EXPECT_TRUE(Make("1.0.0")->MaybeNotify(platform::Context::Background(), nullptr));
  // The record is updated as if the notice had been printed, so a later run within the lifetime
  // stays silent.
  EXPECT_EQ(DecodeCache(CacheText())->last_notified_version, "v1.1.0");
}

// Swaps the lambda for the default fetcher and a fake server, which puts the headers, redirects,
// time limit and size limit under test.
class ReleaseServerTest : public NotifierTest {
 protected:
  std::unique_ptr<Notifier> MakeReal(std::chrono::milliseconds timeout) {
    NotifierOptions o;
    o.cache_path = cache;
    o.clock = &clock;
    o.releases_url = server.URL() + "/repos/velkorin/velkorin-cli/releases";
    o.fetch = DefaultReleaseFetcher(timeout);
    return std::make_unique<Notifier>("1.0.0", o);
  }

  testing::FakeRule Releases(int code, std::string body) {
    testing::FakeRule rule;
    rule.method = "GET";
    rule.path = "/repos/velkorin/velkorin-cli/releases";
    rule.status = code;
    rule.body = std::move(body);
    return rule;
  }

  testing::FakeService server;
};

TEST_F(ReleaseServerTest, AsksTheReleaseListOverHTTP) {
  server.AddRule(Releases(200, kList));
  std::ostringstream out;
  MakeReal(std::chrono::seconds(3))->MaybeNotify(out);
  EXPECT_EQ(out.str(), Notice("v1.1.0"));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query, "per_page=100");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "velkorin-cli-update-check");
}

TEST_F(ReleaseServerTest, FollowsARedirect) {
  testing::FakeRule moved = Releases(301, "");
  moved.headers = {{"Location", server.URL() + "/repos/velkorin/cli/releases?per_page=100"}};
  server.AddRule(moved);
  testing::FakeRule target = Releases(200, kList);
  // Only this path serves a list, so a notice proves that the redirect was followed.
  target.path = "/repos/velkorin/cli/releases";
  server.AddRule(target);
  std::ostringstream out;
  MakeReal(std::chrono::seconds(3))->MaybeNotify(out);
  EXPECT_EQ(out.str(), Notice("v1.1.0"));
}

TEST_F(ReleaseServerTest, SlowOrHugeListsAreSwallowed) {
  testing::FakeRule slow = Releases(200, kList);
  slow.delay = std::chrono::seconds(20);
  server.AddRule(slow);
  std::ostringstream out;
  MakeReal(std::chrono::milliseconds(150))->MaybeNotify(out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(DecodeCache(CacheText())->checked_at, At(clock.WallNow()));

  // The timed-out check made the cache fresh; without this step the huge list would never be
  // requested and the silence would prove nothing.
  clock.Advance(hours(25));
  // The filler alone is 1048576 bytes, the whole limit, so the JSON around it goes over. The tag
  // would be due for 1.0.0 if the body were accepted.
  std::string huge = R"([{"tag_name":"v1.1.0","body":")" + std::string(1 << 20, 'x') + R"("}])";
  server.AddRule(Releases(200, huge));
  MakeReal(std::chrono::seconds(3))->MaybeNotify(out);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace velkorin::updatecheck
