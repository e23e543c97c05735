/*
 * Checks how a framework is chosen for a project, how detectors and adapters are looked up by
 * name, and that start-up can run twice. The choice rules are tested with FakeDetector lists put
 * in place of detector_list() for the length of a scope, while the fixture tests run the
 * registered detectors on real project trees. Both go through DetectFramework, so the override
 * must be gone before a test expects real detection. The adapter tests ask GetAdapter for every
 * supported name and look at the kind, abilities and services of what comes back.
 */
#include "frameworks/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frameworks/adapter_test_support.h"
#include "frameworks/android/adapter.h"
#include "frameworks/apple/adapter.h"
#include "frameworks/file_probes.h"
#include "frameworks/flutter/adapter.h"
#include "frameworks/gettext/adapter.h"
#include "frameworks/goi18n/adapter.h"
#include "frameworks/i18next/adapter.h"
#include "platform/scoped_override.h"
#include "tests/support/common/env.h"

namespace velkorin::frameworks {
namespace {

// A detector that answers with a fixed confidence (or nothing) and records the roots it saw.
class FakeDetector : public Detector {
 public:
  // `throws` wins over `confidence`: a detector given both never answers.
  FakeDetector(Framework name, std::optional<double> confidence, bool throws = false)
      : name_(std::move(name)), confidence_(confidence), throws_(throws) {}

  // The root is recorded before the throw and the empty answer, so `roots` proves the call even
  // for a detector that finds nothing.
  std::optional<DetectionResult> Detect(const std::string& project_root) override {
    roots.push_back(project_root);
    if (throws_) throw std::runtime_error("listing failed");
    if (!confidence_) return std::nullopt;
    // Path and language are derived from the name, so a test can tell whose result came back and
    // not just which framework was named.
    return DetectionResult{name_, *confidence_, {name_ + "/strings"}, {name_ + "-lang"}};
  }
  Framework Name() const override { return name_; }

  std::vector<std::string> roots;

 private:
  Framework name_;
  std::optional<double> confidence_;
  bool throws_;
};

// What one fake detector will say in a case; no confidence means that it finds nothing.
struct Answer {
  const char* framework;
  std::optional<double> confidence;
};

TEST(DetectFrameworkTest, ChoosesByConfidenceOrderAndWrapperOverride) {
  // Adding in doubles loses the last bit, so this sum loses to a plain 1.0 from a later detector.
  // Were the two equal, the earlier go-i18n would win the tie.
  const double go_i18n_full = 0.7 + 0.2 + 0.1;  // 0.9999999999999999, below an exact 1.0
  struct Case {
    const char* name;
    std::vector<Answer> answers;  // in registration order
    // Also the stem of the expected default path, as FakeDetector builds it from the name.
    const char* want;
    double want_confidence;
  } cases[] = {
      {"react native above 0.5 replaces android",
       {{"android", 0.8}, {"react-native", 0.6}},
       "react-native",
       0.6},
      {"react native at exactly 0.5 does not",
       {{"android", 0.8}, {"react-native", 0.5}},
       "android",
       0.8},
      {"react native wins a wrapper tie",
       {{"android", 0.8}, {"react-native", 0.7}, {"flutter", 0.7}},
       "react-native",
       0.7},
      {"a more confident flutter wins",
       {{"android", 0.8}, {"react-native", 0.7}, {"flutter", 0.8}},
       "flutter",
       0.8},
      {"flutter alone replaces android", {{"android", 1.0}, {"flutter", 0.6}}, "flutter", 0.6},
      {"flutter replaces an apple winner",
       {{"android", 0.5}, {"ios", 0.9}, {"flutter", 0.51}},
       "flutter",
       0.51},
      {"a weak flutter leaves android", {{"android", 0.8}, {"flutter", 0.4}}, "android", 0.8},
      {"a tie goes to the earlier detector", {{"go-i18n", 0.9}, {"react", 0.9}}, "go-i18n", 0.9},
      {"a native tie goes to android", {{"android", 0.5}, {"ios", 0.5}}, "android", 0.5},
      {"a non-native winner is kept without an override",
       {{"android", 0.6}, {"react", 0.9}, {"react-native", 0.7}},
       "react",
       0.9},
      {"sums are compared as computed",
       {{"go-i18n", go_i18n_full}, {"phoenix", 1.0}},
       "phoenix",
       1.0},
      {"silent detectors are passed over",
       {{"android", std::nullopt}, {"go-i18n", std::nullopt}, {"flutter", 0.3}},
       "flutter",
       0.3},
  };
  for (const Case& c : cases) {
    DetectorList detectors;
    for (const Answer& answer : c.answers) {
      detectors.push_back(std::make_shared<FakeDetector>(answer.framework, answer.confidence));
    }
    // Lives for one pass of the loop, so each case starts from the registered list again.
    // `detectors` stays at hand to inspect the same fake objects afterwards.
    platform::ScopedOverride scoped(detector_list(), detectors);
    DetectionResult got = DetectFramework("some/root/");
    EXPECT_EQ(got.framework, c.want) << c.name;
    // Exact comparison of doubles is right here: the confidence is passed through and never
    // recalculated.
    EXPECT_EQ(got.confidence, c.want_confidence) << c.name;
    // The winner's own result comes back whole.
    EXPECT_EQ(got.default_paths, std::vector<std::string>{std::string(c.want) + "/strings"})
        << c.name;
    // Every detector is asked exactly once, even after a confident answer, and gets the root
    // unchanged with its trailing slash. The cast holds because the list was filled with
    // FakeDetector objects only.
    for (const auto& detector : detectors) {
      EXPECT_EQ(static_cast<FakeDetector&>(*detector).roots, std::vector<std::string>{"some/root/"})
          << c.name;
    }
  }
}

TEST(DetectFrameworkTest, NothingFoundIsUnknown) {
  const DetectionResult unknown{"unknown", 0, {}, {}};
  {
    // The second detector throws despite its 0.9, which would win if it counted; DetectFramework
    // must swallow the exception and treat it as no result. The block ends the override before the
    // real detectors run below.
    platform::ScopedOverride scoped(
        detector_list(), DetectorList{std::make_shared<FakeDetector>("android", std::nullopt),
                                      std::make_shared<FakeDetector>("react", 0.9, true)});
    EXPECT_EQ(DetectFramework("/x"), unknown);
  }
  test_util::TempDir empty;
  EXPECT_EQ(DetectFramework(empty.path()), unknown);
  // A root that does not exist gives the same answer as an empty one, not an error.
  EXPECT_EQ(DetectFramework(empty.Path("missing")), unknown);
}

TEST(DetectFrameworkTest, FixtureProjects) {
  const std::string fixtures = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/";
  struct Case {
    const char* project;
    const char* want;
  } cases[] = {
      {"android", "android"},
      {"go-i18n", "go-i18n"},
      {"react", "react"},
      // A React Native app whose android/ shell is a complete Android project.
      {"react-native", "react-native"},
      // A Flutter app with android/ and ios/ shells.
      {"flutter", "flutter"},
      {"phoenix", "phoenix"},
      // An Xcode project with .lproj tables, a catalog and localized Swift sources.
      {"apple-discovery", "ios"},
  };
  for (const Case& c : cases) {
    const std::string root = fixtures + c.project;
    // Without this check a missing fixture would show up as a puzzling "unknown" result.
    ASSERT_TRUE(DirExists(root)) << root;
    DetectionResult got = DetectFramework(root);
    EXPECT_EQ(got.framework, c.want) << c.project;
    // The winner is what its own detector says about the project.
    std::shared_ptr<Detector> detector = DetectorFor(c.want);
    ASSERT_NE(detector, nullptr) << c.want;
    // Detect returns an optional, so the result is wrapped to compare the two whole: confidence,
    // paths and languages must pass through the choice unchanged.
    EXPECT_EQ(std::optional<DetectionResult>(got), detector->Detect(root)) << c.project;
  }
  // The native shells are recognised by themselves; the React Native app's Android shell even
  // scores higher than the app, which wins only through the wrapper rule.
  auto shell = DetectorFor("android")->Detect(fixtures + "react-native");
  auto app = DetectorFor("react-native")->Detect(fixtures + "react-native");
  // Stops the test before the dereferences below if either detector found nothing.
  ASSERT_TRUE(shell.has_value() && app.has_value());
  // Strictly greater matters: it proves that plain confidence would pick Android here, so the
  // fixture really exercises the wrapper rule.
  EXPECT_GT(shell->confidence, app->confidence);
  EXPECT_TRUE(DetectorFor("android")->Detect(fixtures + "flutter").has_value());
}

// Cross-platform apps carry a complete native shell; the app's own framework still wins.
TEST(DetectFrameworkTest, WrapperAppsWithAnAppleShell) {
  const std::string fixtures = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/";
  for (const char* app : {"react-native", "flutter"}) {
    // The fixture is copied so that the Apple files can be added without changing the shared tree.
    test_util::TempDir dir;
    std::filesystem::copy(fixtures + app, dir.path(), std::filesystem::copy_options::recursive);
    // These four files give the Apple detector a complete project: the Xcode project, its
    // Info.plist, a strings table and a catalog.
    dir.Write("ios/Runner.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n");
    dir.Write("ios/Runner/Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
    dir.Write("ios/Runner/en.lproj/Localizable.strings", "\"title\" = \"Title\";\n");
    dir.Write("ios/Runner/Localizable.xcstrings",
              "{\"sourceLanguage\": \"en\", \"strings\": {}}\n");
    auto shell = DetectorFor("ios")->Detect(dir.path());
    ASSERT_TRUE(shell.has_value()) << app;
    // Confirms the premise first: with the shell at 1.0, the app's framework has to win through
    // the wrapper rule or by outscoring it.
    EXPECT_EQ(shell->confidence, 1.0) << app;
    EXPECT_EQ(DetectFramework(dir.path()).framework, app);
  }
}

TEST(DetectorForTest, FindsTheFirstDetectorOfAName) {
  std::vector<std::string> names;
  for (const auto& detector : RegisteredDetectors()) names.push_back(detector->Name());
  // Pins the registration order, on which ties in detection and the search for a name depend.
  EXPECT_EQ(names, (std::vector<std::string>{"android", "ios", "go-i18n", "react", "react-native",
                                             "flutter", "phoenix"}));
  for (const std::string& name : names) {
    ASSERT_NE(DetectorFor(name), nullptr) << name;
    EXPECT_EQ(DetectorFor(name)->Name(), name);
  }
  // Names are compared exactly, so case and a trailing space count. "unknown" is what detection
  // returns for no result and has no detector of its own.
  for (const char* name : {"iOS", "Android", "react ", "", "unknown"}) {
    EXPECT_EQ(DetectorFor(name), nullptr) << name;
  }

  // The later detector is the more confident one, which shows that the lookup goes by position and
  // not by score.
  auto first = std::make_shared<FakeDetector>("react", 0.1);
  auto second = std::make_shared<FakeDetector>("react", 0.2);
  platform::ScopedOverride scoped(detector_list(), DetectorList{first, second});
  EXPECT_EQ(DetectorFor("react"), first);
  // The override replaces the whole list, so the registered Android detector is out of reach too.
  EXPECT_EQ(DetectorFor("android"), nullptr);
}

TEST(GetAdapterTest, FreshAdapterOfTheRightKind) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each tests the
    // dynamic type with a cast that gives null for the wrong kind.
    bool (*is_kind)(FrameworkAdapter&);
  } cases[] = {
      {"android",
       [](FrameworkAdapter& a) { return dynamic_cast<android::AndroidAdapter*>(&a) != nullptr; }},
      {"ios", [](FrameworkAdapter& a) { return dynamic_cast<apple::IOSAdapter*>(&a) != nullptr; }},
      {"go-i18n",
       [](FrameworkAdapter& a) { return dynamic_cast<goi18n::GoI18nAdapter*>(&a) != nullptr; }},
      {"react",
       [](FrameworkAdapter& a) { return dynamic_cast<i18next::ReactAdapter*>(&a) != nullptr; }},
      {"react-native",
       [](FrameworkAdapter& a) {
         return dynamic_cast<i18next::ReactNativeAdapter*>(&a) != nullptr;
       }},
      {"flutter",
       [](FrameworkAdapter& a) { return dynamic_cast<flutter::FlutterAdapter*>(&a) != nullptr; }},
      {"phoenix",
       [](FrameworkAdapter& a) { return dynamic_cast<gettext::PhoenixAdapter*>(&a) != nullptr; }},
  };
  for (const Case& c : cases) {
    auto first = GetAdapter(c.name, test_util::Services());
    auto second = GetAdapter(c.name, test_util::Services());
    ASSERT_TRUE(first.has_value()) << c.name << ": " << first.error().Text();
    ASSERT_TRUE(second.has_value()) << c.name;
    // A successful Result could still hold a null pointer, and the next check dereferences it.
    ASSERT_NE(*first, nullptr);
    EXPECT_TRUE(c.is_kind(**first)) << c.name;
    // Both adapters are alive at this point, so different addresses mean different objects; a
    // freed one could have had its address reused.
    EXPECT_NE(first->get(), second->get()) << c.name;
    // Every adapter of this program updates in place; the translate workflow relies on it.
    EXPECT_NE(QueryAbility<InPlaceUpdater>(**first), nullptr) << c.name;
    // gettext names the forms of its Plural-Forms rule, i18next adds "zero"; the others use
    // the target language's CLDR categories.
    const std::string_view name(c.name);
    // Checked in both directions: the three named frameworks must offer the ability and the other
    // four must not.
    EXPECT_EQ(QueryAbility<TargetPluralFormsProvider>(**first) != nullptr,
              name == "phoenix" || name == "react" || name == "react-native")
        << c.name;
  }
  // React and React Native are separate registrations whose default paths must differ.
  EXPECT_NE((*GetAdapter("react", test_util::Services()))->GetDefaultPaths(),
            (*GetAdapter("react-native", test_util::Services()))->GetDefaultPaths());
  EXPECT_EQ(SupportedFrameworks(), (std::vector<Framework>{"android", "ios", "go-i18n", "react",
                                                           "react-native", "flutter", "phoenix"}));
}

// The registry hands the services it is given to the adapter it makes: a fresh gettext file is
// dated by that clock, in that clock's zone.
TEST(GetAdapterTest, TheAdapterWorksWithTheServicesItIsGiven) {
  test_util::TempDir dir;
  // Declared after `dir`, so it is destroyed first, before the temporary directory.
  testsupport::ScopedChdir in_project(dir.path());
  // These seconds are 17:38 UTC on 17 June 2026; with the two-hour offset set below the file must
  // say 19:38+0200. A date from the system clock or in UTC would not match.
  testsupport::FakeClock clock(
      std::chrono::system_clock::time_point(std::chrono::seconds(1781717880)));
  clock.SetUtcOffset(std::chrono::hours(2));
  auto adapter = GetAdapter("phoenix", test_util::Services(clock));
  ASSERT_TRUE(adapter.has_value()) << adapter.error().Text();
  // The template gives the adapter the message "a"; writing German from it creates the .po file
  // read below under de/LC_MESSAGES.
  const std::string pot = dir.Write("priv/gettext/default.pot", "msgid \"a\"\nmsgstr \"\"\n");
  ASSERT_TRUE((*adapter)->WriteStrings(pot, "de", {StringEntry{.key = "a", .value = "A"}}));
  const std::string written =
      test_util::ReadAll(dir.Path("priv/gettext/de/LC_MESSAGES/default.po"));
  // The backslash and n are searched for as two characters, since a .po header line holds the
  // escape and not a real line break.
  EXPECT_NE(written.find("\"PO-Revision-Date: 2026-06-17 19:38+0200\\n\""), std::string::npos)
      << written;
}

// The name is quoted in the message with its quotes and line breaks escaped, so even an empty or
// odd name stays visible on one line.
TEST(GetAdapterTest, UnsupportedNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"iOS", R"(unsupported framework: "iOS")"},
      {"", R"(unsupported framework: "")"},
      {"Android", R"(unsupported framework: "Android")"},
      {"unknown", R"(unsupported framework: "unknown")"},
      {"re\"act\n", R"(unsupported framework: "re\"act\n")"},
  };
  for (const auto& [name, text] : cases) {
    auto got = GetAdapter(name, test_util::Services());
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error().Text(), text);
  }
}

// The first call is an assertion because a repeat means nothing if start-up itself failed. The
// second must succeed as well, since other code in the same process may already have built the
// tables.
TEST(InitTest, BuildsTheSharedAndEveryFormatsTablesOnce) {
  ASSERT_TRUE(Init().has_value());
  EXPECT_TRUE(Init().has_value()) << "a second call is harmless";
}

}  // namespace
}  // namespace velkorin::frameworks
