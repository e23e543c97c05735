/*
 * Pins how the project configuration is checked, normalised, written and read back, mostly by
 * comparing whole error texts and whole file contents. Many tests start from one valid record,
 * change a field or two, and either validate it or send it through a save and a load in a
 * temporary folder. Tests that use relative paths change the working directory, and others replace
 * the hooks for random bytes or language lookup; both are shared by the whole process, so these
 * tests must not run side by side in one. The parameterised test and the link test at the end
 * cover saving over something already at the path: a hand-written file or a symbolic link.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "clierror/error.h"
#include "i18n/compiled_catalogs.h"
#include "i18n/i18n.h"
#include "i18n/seams.h"
#include "platform/scoped_override.h"
#include "platform/strings.h"
#include "tests/support/common/env.h"
#include "tests/support/common/files.h"
#include "yaml/pyyaml_test_support.h"

namespace velkorin::config {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Passes Validate with the optional fields left empty, so a failure after one change comes from
// that change. The record is also already normalised and has version 1, which is why a save
// followed by a load gives back an equal record.
Config ValidConfig() {
  Config c;
  c.version = 1;
  c.framework = "react";
  c.source_language = "en";
  c.target_languages = {"de", "fr"};
  c.source_paths = {"src/locales"};
  return c;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permissions together with set-user-ID,
  // set-group-ID and sticky, so an unexpected special bit also fails the comparison.
  return st.st_mode & 07777;
}

// Runs the test with the working directory in a fresh temporary folder.
class ConfigDirTest : public ::testing::Test {
 protected:
  // Must stay declared before cwd_: members are built in order and destroyed in reverse, so the
  // folder exists when cwd_ enters it and cwd_ is gone before the folder object is.
  TempDir dir_;
  testsupport::ScopedChdir cwd_{dir_.path()};
};

// Validate reports one failure only, so the order of its rules is visible to users. The case names
// carry the rule numbers, and the "before" cases break two rules at once and expect the message of
// the earlier one.
TEST(ConfigTest, ValidationRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    std::string want;  // empty: valid
  };
  const Case cases[] = {
      {"valid", [](Config&) {}, ""},
      {"1 version", [](Config& c) { c.version = 2; },
       "Unsupported config version 2 (expected 1)\n\nPlease update your configuration file or CLI"},
      {"1 before 2",
       [](Config& c) {
         // With both the version and the framework wrong, only the version is reported.
         c.version = 0;
         c.framework = "";
       },
       "Unsupported config version 0 (expected 1)\n\nPlease update your configuration file or CLI"},
      {"2 framework", [](Config& c) { c.framework = ""; }, "Framework is required"},
      {"3 framework", [](Config& c) { c.framework = "React"; },
       "Invalid framework 'React' (must be one of: android, ios, react, react-native, flutter, "
       "phoenix, go-i18n)"},
      {"3 before 4",
       [](Config& c) {
         c.framework = "django";
         c.source_language = "";
       },
       "Invalid framework 'django' (must be one of: android, ios, react, react-native, flutter, "
       "phoenix, go-i18n)"},
      {"4 source", [](Config& c) { c.source_language = ""; }, "Source language is required"},
      {"5 source", [](Config& c) { c.source_language = "xx"; },
       "Invalid source language 'xx' (expected format: 'en' or 'en-US')"},
      {"5 before 6",
       [](Config& c) {
         // The source language is judged completely, including whether the service translates it,
         // before the empty target list is noticed.
         c.source_language = "pt-MZ";
         c.target_languages = {};
       },
       "Unsupported source language 'pt-MZ': the translation service does not translate this "
       "language"},
      {"5 not a code", [](Config& c) { c.source_language = "en_"; },
       "Invalid source language 'en_' (expected format: 'en' or 'en-US')"},
      {"6 targets", [](Config& c) { c.target_languages = {}; },
       "At least one target language is required"},
      // A well-formed code the service does not translate is called unsupported, not told
      // what a code looks like; Android's "ji" is Yiddish, "yi".
      {"7 first failing target",
       [](Config& c) {
         // Targets are checked in list order: "de" passes, "pt-MZ" ends the check, and the
         // malformed "xx" after it is not mentioned.
         c.target_languages = {"de", "pt-MZ", "xx"};
       },
       "Unsupported target language 'pt-MZ': the translation service does not translate this "
       "language"},
      {"7 unsupported old code",
       [](Config& c) {
         // The old code is refused as it stands, not converted to "yi", even though the current
         // code is next to it.
         c.target_languages = {"ji", "yi"};
       },
       "Unsupported target language 'ji': the translation service does not translate this "
       "language"},
      {"7 before 8",
       [](Config& c) {
         // "en" is the source language and stands first, yet "xx" is reported: every target is
         // checked as a code before the list is compared with the source.
         c.target_languages = {"en", "xx"};
       },
       "Invalid target language 'xx' (expected format: 'en' or 'en-US')"},
      {"8 source in targets",
       [](Config& c) {
         c.target_languages = {"de", "en"};
       },
       "Source language 'en' cannot be in target languages"},
      {"8 compares exact text",
       [](Config& c) {
         // Both spellings mean the same locale but differ in one character, so the exact
         // comparison lets them stand together. The case also shows that an underscore is accepted
         // as the separator.
         c.source_language = "pt_BR";
         c.target_languages = {"pt-BR"};
       },
       ""},
      {"9 no paths", [](Config& c) { c.source_paths = {}; }, "At least one valid path is required"},
      {"9 only empty paths",
       [](Config& c) {
         // The rule counts paths that are not empty, so two blank entries are as bad as an empty
         // list.
         c.source_paths = {"", ""};
       },
       "At least one valid path is required"},
      {"10 absolute",
       [](Config& c) {
         c.source_paths = {"src", "/srv/app"};
       },
       "source path must be relative: /srv/app"},
      {"10 after cleaning", [](Config& c) { c.source_paths = {"//x/./y"}; },
       "source path must be relative: //x/./y"},
      // A drive letter means nothing on this system: "C:\src" is a relative name.
      {"10 drive letter is relative here",
       [](Config& c) {
         c.source_paths = {"C:\\src", "C:/x"};
       },
       ""},
      {"11 traversal", [](Config& c) { c.source_paths = {"app/../secrets"}; },
       "source path must not contain '..': app/../secrets"},
      {"11 backslash traversal", [](Config& c) { c.source_paths = {"a\\..\\b"}; },
       "source path must not contain '..': a\\..\\b"},
      {"11 leading", [](Config& c) { c.source_paths = {".."}; },
       "source path must not contain '..': .."},
      {"11 per path after 10",
       [](Config& c) {
         // Rules 10 and 11 run together on one path before moving to the next. The ".." in the
         // first path is therefore reported although the second one breaks the earlier rule.
         c.source_paths = {"a/../b", "/abs"};
       },
       "source path must not contain '..': a/../b"},
      {"10 per path before 11",
       [](Config& c) {
         // The same two paths swapped give the other message, which fails if either rule is run
         // over the whole list first.
         c.source_paths = {"/abs", "a/../b"};
       },
       "source path must be relative: /abs"},
      {"11 dots in names pass",
       [](Config& c) {
         // Only a path component that is exactly ".." counts as traversal. A search for two dots
         // anywhere in the text would wrongly refuse "..foo" and "x...".
         c.source_paths = {"..foo/x...", ".", "a/./b"};
       },
       ""},
      {"empty entries pass 10 and 11",
       [](Config& c) {
         // A blank entry is neither absolute nor a traversal, and "src" satisfies the rule for at
         // least one path. Normalize is what removes the blank when saving.
         c.source_paths = {"", "src"};
       },
       ""},
      {"12 tone", [](Config& c) { c.tone = "Formal"; },
       "Invalid tone 'Formal' (must be one of: casual, formal, technical, neutral)"},
      {"12 before 13",
       [](Config& c) {
         c.tone = "loud";
         c.politeness = "rude";
       },
       "Invalid tone 'loud' (must be one of: casual, formal, technical, neutral)"},
      {"13 politeness", [](Config& c) { c.politeness = "rude"; },
       "Invalid politeness 'rude' (must be one of: informal, neutral, formal)"},
      {"14 domain", [](Config& c) { c.domain = "sports"; },
       "Invalid domain 'sports' (must be one of: general, medical, legal, finance, gaming, "
       "ecommerce, social, technical)"},
      {"15 audience", [](Config& c) { c.audience = "adults"; },
       "Invalid audience 'adults' (must be one of: general, children, technical, academic)"},
      {"allowed choices",
       [](Config& c) {
         c.tone = "technical";
         c.politeness = "informal";
         c.domain = "ecommerce";
         c.audience = "academic";
       },
       ""},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh record, so changes cannot leak from one case to the next.
    Config config = ValidConfig();
    c.change(config);
    clierror::Status got = config.Validate();
    if (c.want.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a successful status.
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    } else {
      // Has to be an ASSERT: the next line reads error(), which exists only when validation
      // failed.
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Text(), c.want) << c.name;
    }
  }
}

TEST(ConfigTest, Normalize) {
  Config c = ValidConfig();
  // Target codes are compared exactly and the first of each is kept, so "DE" survives next to "de"
  // and the order stays de, fr, DE.
  c.target_languages = {"de", "fr", "de", "DE", "fr"};
  // Only blank paths are dropped. The second "a" stays, because repeated paths are not removed the
  // way repeated targets are.
  c.source_paths = {"", "a", "", "b", "a"};
  c.Normalize();
  EXPECT_EQ(c.target_languages, (std::vector<std::string>{"de", "fr", "DE"}));
  EXPECT_EQ(c.source_paths, (std::vector<std::string>{"a", "b", "a"}));
}

TEST(ConfigTest, SaveWritesTheLayoutWithNorwegianQuoted) {
  TempDir dir;
  Config c = ValidConfig();
  c.project_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // YAML 1.1 readers take a plain no as the boolean false, so the code for Norwegian must be
  // written in quotes while "de" needs none.
  c.target_languages = {"no", "de"};
  const std::string path = dir.Path(".velkorin.yml");
  ASSERT_TRUE(SaveConfigToPath(c, path).has_value());
  const std::string text = ReadFile(path);
  EXPECT_EQ(text,
            "version: 1\n"
            "project_id: 0f8fad5b-d9cb-469f-a165-70867728950e\n"
            "framework: react\n"
            "source_language: en\n"
            "target_languages:\n"
            "    - \"no\"\n"
            "    - de\n"
            "source_paths:\n"
            "    - src/locales\n");

  auto loaded = LoadConfigFromPath(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_EQ(*loaded, c);

  yaml::testing::PyYamlRead read = yaml::testing::ReadWithPyYaml(dir, {text});
  // The check with a second YAML reader comes last, so the layout and the reload have already been
  // tested when it cannot run here.
  if (read.unavailable) GTEST_SKIP() << *read.unavailable;
  // Without this, an empty set of results would make the loop below pass without checking
  // anything.
  ASSERT_TRUE(read.documents.contains("SafeLoader")) << read.documents;
  for (const auto& [loader, documents] : read.documents.items()) {
    // A loader that read the code as a boolean would give [false, "de"] here.
    EXPECT_EQ(documents[0]["target_languages"], nlohmann::json({"no", "de"})) << loader;
  }
}

TEST(ConfigTest, SaveWritesEveryKeyInOrder) {
  TempDir dir;
  Config c;  // version 0: saving writes 1
  c.framework = "go-i18n";
  c.source_language = "en-US";
  // The second "nb" must be missing from the file, since saving normalises first.
  c.target_languages = {"nb", "de", "nb"};
  // The blank path is dropped, and "on" is quoted because YAML 1.1 reads it as true.
  c.source_paths = {"", "locales", "on"};
  // Normalising leaves this list alone: its blank entry is written as "" and comes back on
  // loading.
  c.do_not_translate = {"Velkorin", "", "no"};
  c.tone = "formal";
  c.politeness = "neutral";
  c.domain = "gaming";
  c.audience = "children";
  // The save sets the version and drops a repeated target and a blank path. Comparing with this
  // copy shows that it does so on a record of its own.
  const Config before = c;
  const std::string path = dir.Path("c.yml");
  ASSERT_TRUE(SaveConfigToPath(c, path).has_value());
  EXPECT_EQ(c, before);  // the caller's record is not changed
  EXPECT_EQ(ReadFile(path),
            "version: 1\n"
            "framework: go-i18n\n"
            "source_language: en-US\n"
            "target_languages:\n"
            "    - nb\n"
            "    - de\n"
            "source_paths:\n"
            "    - locales\n"
            "    - \"on\"\n"
            "do_not_translate:\n"
            "    - Velkorin\n"
            "    - \"\"\n"
            "    - \"no\"\n"
            "tone: formal\n"
            "politeness: neutral\n"
            "domain: gaming\n"
            "audience: children\n");
  auto loaded = LoadConfigFromPath(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_EQ(loaded->do_not_translate, c.do_not_translate);
  EXPECT_EQ(loaded->source_paths, (std::vector<std::string>{"locales", "on"}));
}

TEST(ConfigTest, SaveRefusesInvalidAndKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.Path(".velkorin.yml");
  // Not a valid configuration, so finding it unchanged shows that the refusal comes before the
  // file is touched.
  WriteFile(path, "old content\n");
  Config c = ValidConfig();
  c.framework = "";
  auto saved = SaveConfigToPath(c, path);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Text(), "Cannot save invalid configuration: Framework is required");
  EXPECT_EQ(ReadFile(path), "old content\n");

  c = ValidConfig();
  // The bad byte is caught by the language rule, before the text reaches the YAML writer, and the
  // message carries the byte as it is.
  c.target_languages = {"de", "de\xff"};
  saved = SaveConfigToPath(c, path);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Text(),
            "Cannot save invalid configuration: Invalid target language 'de\xff' (expected "
            "format: 'en' or 'en-US')");
}

// The configuration is committed and shared: a new file is readable by all (less the umask), a
// rewritten one keeps whatever mode its owner gave it.
TEST(ConfigTest, SaveKeepsTheModeOfARewrittenFile) {
  // The umask belongs to the process and affects the mode of new files, so it is fixed here to
  // make the first case independent of the environment.
  const mode_t umask_now = ::umask(022);
  struct Case {
    const char* name;
    std::optional<mode_t> before;  // none: no file yet
    mode_t after;
  };
  // The 0664 case is the telling one: passed through the umask it would become 0664 & ~022 = 0644,
  // so it fails if a rewritten file gets its mode the way a new one does.
  const Case cases[] = {
      {"new", std::nullopt, 0644},
      {"shared", 0644, 0644},
      {"group_writable", 0664, 0664},
      {"private", 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Path(".velkorin.yml");
    if (c.before) {
      WriteFile(path, "x: 1\n");
      // chmod ignores the umask, so the file has exactly the mode of the case before the save.
      ASSERT_EQ(chmod(path.c_str(), *c.before), 0);
    }
    ASSERT_TRUE(SaveConfigToPath(ValidConfig(), path).has_value());
    EXPECT_EQ(ModeOf(path), c.after);
  }
  ::umask(umask_now);
}

TEST(ConfigTest, SerializeFailureAndWriteFailure) {
  TempDir dir;
  Config c = ValidConfig();
  // No validation rule looks at the bytes of the project id, so this record passes validation and
  // fails in the YAML writer, which shows the byte escaped as \xff.
  c.project_id = "bad\xff";
  auto saved = SaveConfigToPath(c, dir.Path("a.yml"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Text(),
            "Failed to serialize configuration: yaml: string is not valid UTF-8: \"bad\\xff\"");

  // Saving does not create missing parent folders.
  saved = SaveConfigToPath(ValidConfig(), dir.Path("missing/folder/a.yml"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Text().starts_with("Failed to write configuration file: "))
      << saved.error().Text();
}

TEST(ConfigTest, LoadFailures) {
  TempDir dir;
  const std::string path = dir.Path("c.yml");
  const std::string parse_prefix =
      "Failed to parse configuration file\n\nPlease check the YAML syntax in " + path + ": ";
  // Holds every other required setting, so in the cases that append it the version line is the
  // only thing wrong.
  const std::string valid_tail =
      "framework: react\nsource_language: en\ntarget_languages: [de]\nsource_paths: [src]\n";
  struct Case {
    std::string content;
    std::string want;  // the whole text, or the text after parse_prefix when it starts with ":"
  };
  // An empty file is no syntax error: it gives a default record with version 0, which the first
  // validation rule refuses. Wrong types, repeated keys and broken syntax are parse failures with
  // a position counted from 1; in "version: abc" the value follows nine characters, hence column
  // 10. Parsing fails before validation, so those cases may leave out required settings.
  const Case cases[] = {
      {"",
       "Invalid configuration: Unsupported config version 0 (expected 1)\n\nPlease update "
       "your configuration file or CLI"},
      {"version: 1\nframework: react\nsource_language: en\ntarget_languages: [de, xx]\n"
       "source_paths: [src]\n",
       "Invalid configuration: Invalid target language 'xx' (expected format: 'en' or 'en-US')"},
      {"version: [1\n", ":line 2, column 1: end of sequence flow not found"},
      {"version: abc\n" + valid_tail,
       ":line 1, column 10: version: expected a whole number, "
       "got \"abc\""},
      {"version: \"1\"\n" + valid_tail, ":line 1, column 10: version: expected a whole number"},
      {"version: 1\nframework: [react]\n", ":line 2, column 12: framework: expected a text value"},
      {"version: 1\ntarget_languages: de\n",
       ":line 2, column 19: target_languages: expected a "
       "list"},
      {"version: 1\nsource_paths:\n  - [a]\n",
       ":line 3, column 5: source_paths: expected a list of text values"},
      {"version: 1\nframework: react\nframework: ios\n",
       ":line 3, column 1: key \"framework\" is defined more than once"},
      {"- version\n", ":line 1, column 1: expected a mapping of settings"},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.content);
    auto loaded = LoadConfigFromPath(path);
    ASSERT_FALSE(loaded.has_value()) << c.content;
    // The leading colon only marks a parse failure. It is cut off because parse_prefix already
    // ends with a colon and a space.
    std::string want = c.want.starts_with(":") ? parse_prefix + c.want.substr(1) : c.want;
    EXPECT_EQ(loaded.error().Text(), want) << c.content;
  }
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The part must not be empty, as that would match at every position.
size_t Occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The first error of a new project, in every language: the message, then its advice exactly
// once, as the block's one fix line (never inside the message, never the English one instead).
TEST(ConfigTest, MissingFileErrorGivesItsAdviceOnceInEveryCatalog) {
  TempDir dir;
  const std::string path = dir.Path(".velkorin.yml");
  // Installs a copy of the current seams, so that the assignments to lookup_env in the loop last
  // only as long as this object.
  platform::ScopedOverride scoped(i18n::seams(), i18n::seams());
  for (size_t i = 0; i < i18n::kCompiledCatalogCount; ++i) {
    const std::string language(i18n::kCompiledCatalogs[i].language);
    SCOPED_TRACE(language);
    // The language is captured by value because the function stays installed after this
    // iteration's variable is gone. Every other variable reads as empty, so the locale settings of
    // the machine cannot choose the language.
    i18n::seams().lookup_env = [language](std::string_view name) {
      return name == "VELKORIN_LANG" ? language : std::string();
    };
    std::ostringstream warnings;
    // Init must follow the change of lookup_env and come before the first T, or the texts would
    // not be those of this iteration's language.
    i18n::Init(warnings);
    const std::string advice = i18n::T("config.error.file_not_found.suggestion");
    // A key returned in place of its text would mean that this catalog lacks the advice, and the
    // checks below would then compare the wrong string.
    ASSERT_NE(advice, "config.error.file_not_found.suggestion");
    // The command must stay untranslated in each catalog, since users type it as shown.
    EXPECT_NE(advice.find("velkorin init"), std::string::npos) << advice;

    auto loaded = LoadConfigFromPath(path);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().As<clierror::NotFoundDetail>());
    // As the commands report it: behind their own prefix.
    const std::string block = clierror::Format(
        clierror::Prefix(i18n::T("translate.error.config_load_failed"), loaded.error()));
    EXPECT_EQ(Occurrences(block, advice), 1u) << block;
    EXPECT_TRUE(block.ends_with("\nSuggested fix: " + advice)) << block;
    // One line break means two lines, so neither the message nor the advice may contain a break of
    // its own.
    EXPECT_EQ(Occurrences(block, "\n"), 1u) << "one message line and one fix line: " << block;
    EXPECT_EQ(Occurrences(block, "Suggested fix: "), 1u) << block;
    EXPECT_EQ(block.find("create or repair"), std::string::npos) << block;
  }
}

TEST(ConfigTest, LoadAcceptsAnyYamlForTheKeys) {
  TempDir dir;
  const std::string path = dir.Path("c.yml");
  // Plain "no" (as other tools write it), flow lists, unknown keys, nulls, a repeated target.
  WriteFile(path,
            "# written by hand\n"
            "version: 1.0\n"
            "unknown: {nested: [1, 2]}\n"
            "framework: react\n"
            "source_language: en\n"
            "target_languages: [no, de, no]\n"
            "source_paths:\n  - src\n  -\n"
            "do_not_translate: ~\n"
            "tone:\n");
  auto loaded = LoadConfigFromPath(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  // "1.0" is accepted as a whole number, while the quoted "1" in the load failures is not.
  EXPECT_EQ(loaded->version, 1);
  // Loading does not normalise, so the repeated "no" is still there, and the plain no is kept as
  // text instead of becoming false.
  EXPECT_EQ(loaded->target_languages, (std::vector<std::string>{"no", "de", "no"}));
  // The list item without a value is read as an empty string, which validation tolerates beside
  // "src".
  EXPECT_EQ(loaded->source_paths, (std::vector<std::string>{"src", ""}));
  EXPECT_TRUE(loaded->do_not_translate.empty());
  EXPECT_EQ(loaded->tone, "");

  // The next save drops the repeat and the empty path.
  ASSERT_TRUE(SaveConfigToPath(*loaded, path).has_value());
  auto again = LoadConfigFromPath(path);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  EXPECT_EQ(again->target_languages, (std::vector<std::string>{"no", "de"}));
  EXPECT_EQ(again->source_paths, (std::vector<std::string>{"src"}));
}

TEST_F(ConfigDirTest, WorkingDirectoryFile) {
  EXPECT_FALSE(ConfigExists());
  auto missing = LoadConfig();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "Configuration file not found: .velkorin.yml");
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
  // The system's own error is not attached, so the report does not repeat that the file is
  // missing.
  EXPECT_TRUE(missing.error().Causes().empty());
  // The advice travels apart from the message: Text() above holds only the first sentence.
  EXPECT_EQ(clierror::SuggestedFix(missing.error()),
            "Run 'velkorin init' to create a configuration file.");

  ASSERT_TRUE(SaveConfig(ValidConfig()).has_value());
  EXPECT_TRUE(ConfigExists());
  auto loaded = LoadConfig();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_EQ(*loaded, ValidConfig());

  auto path = GetConfigPath();
  ASSERT_TRUE(path.has_value());
  // With a null buffer, getcwd allocates the result itself, hence the free below. The expected
  // path comes from the system and not from dir_, because the two can differ when the temporary
  // folder is reached through a link.
  char* cwd = getcwd(nullptr, 0);
  EXPECT_EQ(*path, std::string(cwd) + "/.velkorin.yml");
  free(cwd);
}

TEST_F(ConfigDirTest, LoadOfAFolderIsAReadFailure) {
  ASSERT_EQ(mkdir(".velkorin.yml", 0755), 0);
  auto loaded = LoadConfig();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().Text().starts_with("Failed to read configuration file: "))
      << loaded.error().Text();
  // A folder of that name exists, so the error must not count as a missing file, which would bring
  // the advice to create one.
  EXPECT_EQ(loaded.error().As<clierror::NotFoundDetail>(), nullptr);
}

TEST_F(ConfigDirTest, CheckPathExists) {
  WriteFile("file.txt", "x");
  ASSERT_EQ(mkdir("src", 0755), 0);
  Config c;
  EXPECT_TRUE(c.CheckPathExists("src").has_value());
  EXPECT_TRUE(c.CheckPathExists("file.txt").has_value());
  // The system reports these differently, the first as no such entry and the second as a parent
  // that is not a folder, but both mean that the path does not exist.
  for (const char* absent : {"nope", "file.txt/sub"}) {
    auto got = c.CheckPathExists(absent);
    ASSERT_FALSE(got.has_value()) << absent;
    EXPECT_EQ(got.error().Text(), std::string("Path does not exist: ") + absent);
    EXPECT_NE(got.error().As<clierror::NotFoundDetail>(), nullptr);
  }
  // A name of 5000 characters exceeds the system's limit, so the lookup fails without saying
  // whether the path exists. That gives the other message, not "Path does not exist".
  auto too_long = c.CheckPathExists(std::string(5000, 'a'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_TRUE(too_long.error().Text().starts_with("Failed to check path aaa"));
}

TEST(ConfigTest, GenerateProjectID) {
  std::set<std::string> ids;
  for (int i = 0; i < 64; ++i) {
    auto id = GenerateProjectID();
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(id->size(), 36u);
    // The third group starts at index 8 + 1 + 4 + 1 = 14, and its first digit is the UUID version.
    EXPECT_EQ((*id)[14], '4') << *id;
    // The fourth group starts at index 19. The two top bits of its first digit are fixed to 10,
    // which leaves only 8, 9, a and b.
    EXPECT_NE(std::string_view("89ab").find((*id)[19]), std::string_view::npos) << *id;
    for (size_t at : {8, 13, 18, 23}) EXPECT_EQ((*id)[at], '-') << *id;
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef-"), std::string::npos) << *id;
    ids.insert(*id);
  }
  // A version-4 UUID has 122 random bits, so a repeat among 64 ids points to a broken source, not
  // to chance.
  EXPECT_EQ(ids.size(), 64u);

  struct Case {
    unsigned char fill;
    const char* want;
  };
  // The two extremes show that the fixed bits are both cleared and set. From 0xff the version byte
  // becomes 0x4f and the variant byte 0xbf; from 0x00 they become 0x40 and 0x80. All other bits
  // pass through unchanged.
  for (Case c : {Case{0xff, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
                 Case{0x00, "00000000-0000-4000-8000-000000000000"}}) {
    // The hook refers to c of this iteration, so the override must end with the loop body, as it
    // does here.
    platform::ScopedOverride fixed(
        hooks(), Hooks{.random_bytes = [&](std::span<unsigned char> b) -> clierror::Status {
          std::memset(b.data(), c.fill, b.size());
          return {};
        }});
    EXPECT_EQ(GenerateProjectID().value_or(""), c.want);
  }

  platform::ScopedOverride broken(
      hooks(), Hooks{.random_bytes = [](std::span<unsigned char>) -> clierror::Status {
        return clierror::Fail(clierror::Plain("no entropy"));
      }});
  auto failed = GenerateProjectID();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "generate project id: no entropy");
}

TEST(ConfigTest, EnsureProjectID) {
  auto none = EnsureProjectID(nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "config is nil");

  Config kept;
  kept.project_id = "  my-id  ";
  // False means that nothing had to be stored. A failure would hold an error and would not compare
  // equal to false.
  EXPECT_EQ(EnsureProjectID(&kept), false);
  // White space around a real id is kept; it matters only when there is nothing else.
  EXPECT_EQ(kept.project_id, "  my-id  ");

  for (const char* blank : {"", " \t\n"}) {
    Config c;
    c.project_id = blank;
    EXPECT_EQ(EnsureProjectID(&c), true);
    EXPECT_EQ(c.project_id.size(), 36u);
  }

  platform::ScopedOverride broken(
      hooks(), Hooks{.random_bytes = [](std::span<unsigned char>) -> clierror::Status {
        return clierror::Fail(clierror::Plain("no entropy"));
      }});
  Config c;
  auto failed = EnsureProjectID(&c);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "generate project id: no entropy");
  // The id is stored only after it has been generated, so a failure leaves the record as it was.
  EXPECT_EQ(c.project_id, "");
}

}  // namespace
}  // namespace velkorin::config

namespace velkorin::config {
namespace {

struct KeepCase {
  std::string name;
  std::string before;
  std::string after;  // empty: the file is written whole
};

class SaveKeepsTheUsersFileTest : public ::testing::TestWithParam<KeepCase> {};

// Loads a hand-written file, changes the id and saves over it. The exact text shows that untouched
// lines survive, and the second load shows that the edited file still means the same as the
// record.
TEST_P(SaveKeepsTheUsersFileTest, OnlyChangedSettingsAreRewritten) {
  TempDir dir;
  const std::string path = dir.Path(".velkorin.yml");
  WriteFile(path, GetParam().before);
  auto loaded = LoadConfigFromPath(path);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  // A fixed id replaces the blank or missing one of each case, so every save has at least one
  // setting to change.
  loaded->project_id = "0b8f5f5e-4c1d-4c2a-9d3e-1a2b3c4d5e6f";
  ASSERT_TRUE(SaveConfigToPath(*loaded, path));
  Config want = *loaded;
  // Saving applies these two steps to its own copy, so the expected record needs them as well
  // before it is compared with the reloaded one.
  want.version = 1;
  want.Normalize();
  if (!GetParam().after.empty()) {
    EXPECT_EQ(ReadFile(path), GetParam().after);
  }
  auto again = LoadConfigFromPath(path);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(*again, want);
}

// GoogleTest finds this by the namespace of KeepCase, so it must stay in the same one. Failures
// then show the case name instead of the bytes of the struct.
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }
// A missing id is inserted after the version line wherever that stands, while an existing one is
// replaced in place. In the second case [de, fr, de] loses its repeat, so that entry is rewritten
// as a block list and its trailing comment goes with it, while source_paths is unchanged and keeps
// its two-space indent. The names also become test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveKeepsTheUsersFileTest,
    ::testing::Values(
        KeepCase{"CommentsOrderAndUnknownKeys",
                 "# Localization settings of the app\n"
                 "version: 1\n"
                 "framework: react   # web and native\n"
                 "ci:\n  notify: true\n"
                 "\n"
                 "# languages the store listing needs\n"
                 "target_languages:\n- de\n- fr\n"
                 "source_language: en\n"
                 "source_paths: [src/locales]\n"
                 "tone: casual\n",
                 "# Localization settings of the app\n"
                 "version: 1\n"
                 "project_id: 0b8f5f5e-4c1d-4c2a-9d3e-1a2b3c4d5e6f\n"
                 "framework: react   # web and native\n"
                 "ci:\n  notify: true\n"
                 "\n"
                 "# languages the store listing needs\n"
                 "target_languages:\n- de\n- fr\n"
                 "source_language: en\n"
                 "source_paths: [src/locales]\n"
                 "tone: casual\n"},
        KeepCase{"ExistingIdLineIsReplacedAndNormalizedListsRewritten",
                 "project_id: ''\n"
                 "version: 1\n"
                 "framework: react\n"
                 "source_language: en\n"
                 "target_languages: [de, fr, de]  # repeated\n"
                 "source_paths:\n  - src\n"
                 "# end",
                 "project_id: 0b8f5f5e-4c1d-4c2a-9d3e-1a2b3c4d5e6f\n"
                 "version: 1\n"
                 "framework: react\n"
                 "source_language: en\n"
                 "target_languages:\n    - de\n    - fr\n"
                 "source_paths:\n  - src\n"
                 "# end\n"},
        KeepCase{
            "IdGoesAfterTheVersionWhereverItStands",
            "# mine\nframework: react\nsource_language: en\ntarget_languages: [de]\n"
            "source_paths: [src]\nversion: 1\n",
            "# mine\nframework: react\nsource_language: en\ntarget_languages: [de]\n"
            "source_paths: [src]\nversion: 1\nproject_id: 0b8f5f5e-4c1d-4c2a-9d3e-1a2b3c4d5e6f\n"},
        KeepCase{"FlowDocumentIsWrittenWhole",
                 "{version: 1, framework: react, source_language: en, target_languages: [de], "
                 "source_paths: [src]}\n",
                 ""}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

TEST(ConfigTest, SaveRefusesALinkLeadingOutOfTheProject) {
  TempDir dir;
  const std::string outside = dir.Mkdir("shared");
  dir.Mkdir("project");
  WriteFile(outside + "/team.yml", "# the team's file\n");
  // The second target does not exist, so a link that leads nowhere yet must also be recognised as
  // leading outside.
  for (const std::string& target : {outside + "/team.yml", outside + "/missing.yml"}) {
    const std::string link = dir.Path("project/.velkorin.yml");
    // Removes the link and not its target. In the first round there is none, which remove reports
    // as false and not as an error.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    auto saved = SaveConfigToPath(ValidConfig(), link);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Text(), "Failed to write configuration file: refusing to write " +
                                        link + ": its real location " + target +
                                        " is outside the project " + dir.Path("project"));
  }
  EXPECT_EQ(ReadFile(outside + "/team.yml"), "# the team's file\n");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(outside + "/missing.yml"));
}

}  // namespace
}  // namespace velkorin::config
