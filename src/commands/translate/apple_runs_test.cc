// Whole translate runs over Apple projects as real apps hold them, in process against the fake
// service: a catalog made from a storyboard, a plural dictionary with an empty variable, copies
// of the source Xcode writes for strings nobody translated, a text the service returns that XML
// cannot hold, and broken targets. Python's json and plistlib and xmllint judge what is written,
// status agrees with the run, and the next run sends nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/status/status.h"
#include "commands/translate/translate_test_support.h"
#include "platform/process.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The values each creation request carried, by target language and key ("key.variable.form"
// for a plural form).
std::map<std::string, std::map<std::string, std::string>> SentValues(
    const velkorin::testing::FakeService& service) {
  std::map<std::string, std::map<std::string, std::string>> sent;
  for (const auto& request : service.RequestsTo("POST", "/api/v1/translate")) {
    const nlohmann::json body = request.JSONBody();
    auto& values = sent[body.value("target_language", "")];
    for (const auto& item : body.value("strings", nlohmann::json::array())) {
      values[item["key"].get<std::string>()] = item.value("value", "");
    }
    for (const auto& item : body.value("plurals", nlohmann::json::array())) {
      std::string prefix = item["key"].get<std::string>() + ".";
      if (item.contains("plural_variable")) {
        prefix += item["plural_variable"].get<std::string>() + ".";
      }
      for (const auto& [form, text] : item["forms"].items()) {
        values[prefix + form] = text.get<std::string>();
      }
    }
  }
  return sent;
}

// The texts sent to `language`, sorted (a catalog's keys go out in a form of their own).
std::vector<std::string> SentTexts(const velkorin::testing::FakeService& service,
                                   const std::string& language) {
  std::vector<std::string> texts;
  auto sent = SentValues(service);
  for (const auto& [key, text] : sent[language]) texts.push_back(text);
  std::sort(texts.begin(), texts.end());
  return texts;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// What Python prints for `script` run on the file `path`; the error output when it fails.
std::string Python(const std::string& script, const std::string& path) {
  testsupport::RunResult r = testsupport::RunProgram({"python3", "-c", script, path});
  return r.exit_code == 0 ? r.out : "python failed: " + r.err;
}

// Each string's value of `language` in a catalog, as Python's json reads it, one
// "key=value" a line in key order (plural variations left out).
constexpr char kCatalogValues[] =
    "import json, sys\n"
    "language = sys.argv[2]\n"
    "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
    "for key in sorted(doc['strings']):\n"
    "    unit = doc['strings'][key].get('localizations', {}).get(language, {})\n"
    "    if 'stringUnit' in unit:\n"
    "        print(key + '=' + unit['stringUnit']['state'] + ':' + unit['stringUnit']['value'])\n";

class AppleRunTest : public testing::ProjectRunTest {
 protected:
  AppleRunTest() : ProjectRunTest("") {}

  // The values of `language` in the catalog `path`, as kCatalogValues prints them.
  std::string CatalogValues(const std::string& path, const std::string& language) {
    testsupport::RunResult r =
        testsupport::RunProgram({"python3", "-c", kCatalogValues, project_.Path(path), language});
    return r.exit_code == 0 ? r.out : "python failed: " + r.err;
  }

  // `status --json`, parsed; null when it failed.
  nlohmann::json Status() {
    testing::TestRun run;
    if (!RunStatus(run.run, /*json=*/true)) return nullptr;
    return nlohmann::json::parse(run.out.str());
  }

  // The next run finds nothing to send.
  void ExpectTheNextRunSendsNothing() {
    service_.ClearRequests();
    std::string out;
    ASSERT_EQ(Translate(&out), "");
    EXPECT_THAT(out, HasSubstr("No strings need translation"));
    EXPECT_THAT(SentValues(service_), IsEmpty());
  }
};

// A catalog Xcode made from a storyboard: its object strings have no source unit, and their
// comments show the storyboard's text.
const std::string kStoryboardCatalog = R"({
  "sourceLanguage" : "en",
  "strings" : {
    "1tx-W0-xDw.title" : {
      "comment" : "Class = \"NSMenuItem\"; title = \"Lower\"; ObjectID = \"1tx-W0-xDw\";"
    },
    "Kp3-8a-Q2e.placeholderString" : {
      "comment" : "Class = \"NSTextFieldCell\"; placeholderString = \"Search\"; ObjectID = \"Kp3-8a-Q2e\";"
    },
    "Done" : {
      "localizations" : {
        "en" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "Done"
          }
        }
      }
    }
  },
  "version" : "1.0"
}
)";

const std::string kStoryboard = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.Cocoa.Storyboard.XIB" version="3.0" toolsVersion="22505" targetRuntime="MacOSX.Cocoa" propertyAccessControl="none" useAutolayout="YES" initialViewController="B8D-0N-5wS">
    <scenes>
        <scene sceneID="JPo-4y-FX3">
            <objects>
                <application id="hnw-xV-0zn" sceneMemberID="viewController">
                    <menu key="mainMenu" title="Main Menu" systemMenu="main" id="AYu-sK-qS6">
                        <items>
                            <menuItem title="Lower" id="1tx-W0-xDw">
                                <modifierMask key="keyEquivalentModifierMask"/>
                            </menuItem>
                        </items>
                    </menu>
                </application>
            </objects>
            <point key="canvasLocation" x="75" y="0.0"/>
        </scene>
        <scene sceneID="hIz-AP-VOD">
            <objects>
                <viewController id="XfG-lQ-9wD" sceneMemberID="viewController">
                    <view key="view" id="m2S-Jp-Qdl">
                        <subviews>
                            <textField verticalHuggingPriority="750" id="rT1-p0-aBc">
                                <textFieldCell key="cell" scrollable="YES" lineBreakMode="clipping" selectable="YES" editable="YES" placeholderString="Search" drawsBackground="YES" id="Kp3-8a-Q2e">
                                    <font key="font" metaFont="system"/>
                                </textFieldCell>
                            </textField>
                        </subviews>
                    </view>
                </viewController>
            </objects>
        </scene>
    </scenes>
</document>
)";

// Beside its storyboard, a catalog's object strings are sent as the storyboard shows them and
// written back under their keys; status calls the language complete only once they are.
TEST_F(AppleRunTest, AStoryboardCatalogSendsTheStoryboardsTexts) {
  project_.Write("App/Base.lproj/Main.xcstrings", kStoryboardCatalog);
  project_.Write("App/Base.lproj/Main.storyboard", kStoryboard);
  project_.WriteConfig({.framework = "ios",
                        .target_languages = {"de"},
                        .source_paths = {"App/Base.lproj/Main.xcstrings"}});

  nlohmann::json before = Status();
  ASSERT_FALSE(before.is_null());
  EXPECT_EQ(before["total_source_strings"], 3);
  EXPECT_EQ(before["languages"][0]["missing_string_count"], 3);

  std::string out, err;
  ASSERT_EQ(Translate(&out, &err), "");
  EXPECT_THAT(err, Not(HasSubstr("Interface Builder")));
  EXPECT_EQ(SentTexts(service_, "de"), (std::vector<std::string>{"Done", "Lower", "Search"}));
  EXPECT_EQ(CatalogValues("App/Base.lproj/Main.xcstrings", "de"),
            "1tx-W0-xDw.title=translated:[de] Lower\n"
            "Done=translated:[de] Done\n"
            "Kp3-8a-Q2e.placeholderString=translated:[de] Search\n");
  // The source language gains no units: the storyboard keeps its texts.
  EXPECT_EQ(CatalogValues("App/Base.lproj/Main.xcstrings", "en"), "Done=translated:Done\n");
  EXPECT_EQ(project_.Read("App/Base.lproj/Main.storyboard"), kStoryboard);

  nlohmann::json after = Status();
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["languages"][0]["missing_string_count"], 0);
  ExpectTheNextRunSendsNothing();
}

// Without its storyboard, nothing is sent for the object strings, and one warning names their
// count; the catalog's other strings are translated as ever.
TEST_F(AppleRunTest, AStoryboardCatalogWithoutItsStoryboardSendsNoObjectIDs) {
  project_.Write("App/Base.lproj/Main.xcstrings", kStoryboardCatalog);
  project_.WriteConfig({.framework = "ios",
                        .target_languages = {"de"},
                        .source_paths = {"App/Base.lproj/Main.xcstrings"}});

  std::string out, err;
  ASSERT_EQ(Translate(&out, &err), "");
  EXPECT_EQ(Count(out + err, "2 strings of Interface Builder objects skipped"), 1u) << out << err;
  EXPECT_EQ(SentTexts(service_, "de"), std::vector<std::string>{"Done"});
  EXPECT_EQ(CatalogValues("App/Base.lproj/Main.xcstrings", "de"), "Done=translated:[de] Done\n");
  EXPECT_THAT(project_.Read("App/Base.lproj/Main.xcstrings"), Not(HasSubstr("[de] 1tx")));
  ExpectTheNextRunSendsNothing();
}

// A format whose first variable's forms are all empty (it consumes an argument unseen): the new
// Polish table defines every variable its format names, as Python's plistlib reads it.
TEST_F(AppleRunTest, AnEmptyPluralVariableIsWrittenIntoTheNewTarget) {
  const std::string source = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>mutual_friends</key>
	<dict>
		<key>NSStringLocalizedFormatKey</key>
		<string>%#@names@%#@count_mutual@</string>
		<key>names</key>
		<dict>
			<key>NSStringFormatSpecTypeKey</key>
			<string>NSStringPluralRuleType</string>
			<key>NSStringFormatValueTypeKey</key>
			<string>@</string>
			<key>one</key>
			<string></string>
			<key>other</key>
			<string></string>
		</dict>
		<key>count_mutual</key>
		<dict>
			<key>NSStringFormatSpecTypeKey</key>
			<string>NSStringPluralRuleType</string>
			<key>NSStringFormatValueTypeKey</key>
			<string>d</string>
			<key>one</key>
			<string>%d mutual friend</string>
			<key>other</key>
			<string>%d mutual friends</string>
		</dict>
	</dict>
</dict>
</plist>
)";
  project_.Write("App/en.lproj/Localizable.stringsdict", source);
  project_.WriteConfig({.framework = "ios",
                        .target_languages = {"pl"},
                        .source_paths = {"App/en.lproj/Localizable.stringsdict"}});
  ASSERT_EQ(Translate(), "");
  const std::string target = project_.Path("App/pl.lproj/Localizable.stringsdict");
  EXPECT_EQ(testing::XmllintErrors(target), "");
  EXPECT_EQ(
      Python("import plistlib, re, sys\n"
             "for key, entry in plistlib.load(open(sys.argv[1], 'rb')).items():\n"
             "    format = entry['NSStringLocalizedFormatKey']\n"
             "    print(key, format)\n"
             "    for name in re.findall(r'%#@([^@]*)@', format):\n"
             "        forms = entry.get(name)\n"
             "        if not isinstance(forms, dict): print('undefined', name)\n"
             "        else: print(name, sorted(k for k in forms if not k.startswith('NS')))\n",
             target),
      "mutual_friends %#@names@%#@count_mutual@\n"
      "names ['one', 'other']\n"
      "count_mutual ['few', 'many', 'one', 'other']\n");
  EXPECT_EQ(project_.Read("App/en.lproj/Localizable.stringsdict"), source);
  ExpectTheNextRunSendsNothing();
}

// Xcode's copies of the source in state "new" hold no translation: they are sent and replaced.
// A reviewed translation that is a single space is held, byte for byte. Status agrees.
TEST_F(AppleRunTest, UntranslatedCopiesAreSentAndAReviewedSpaceIsKept) {
  const std::string catalog = R"({
  "sourceLanguage" : "en",
  "strings" : {
    " at " : {
      "localizations" : {
        "ja" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : " "
          }
        }
      }
    },
    "Cancel" : {
      "localizations" : {
        "ja" : {
          "stringUnit" : {
            "state" : "new",
            "value" : "Cancel"
          }
        }
      }
    },
    "Open" : {
      "localizations" : {
        "ja" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "開く"
          }
        }
      }
    },
    "Save" : {
      "localizations" : {
        "ja" : {
          "stringUnit" : {
            "state" : "new",
            "value" : "Save"
          }
        }
      }
    }
  },
  "version" : "1.0"
}
)";
  project_.Write("App/Localizable.xcstrings", catalog);
  project_.WriteConfig({.framework = "ios",
                        .target_languages = {"ja"},
                        .source_paths = {"App/Localizable.xcstrings"}});
  nlohmann::json before = Status();
  ASSERT_FALSE(before.is_null());
  EXPECT_EQ(before["languages"][0]["missing_string_count"], 2);

  std::string dry;
  ASSERT_EQ(Translate(&dry, nullptr, /*dry_run=*/true), "");
  EXPECT_THAT(dry, HasSubstr("  ja: 2 strings\n"));

  ASSERT_EQ(Translate(), "");
  EXPECT_EQ(SentTexts(service_, "ja"), (std::vector<std::string>{"Cancel", "Save"}));
  EXPECT_EQ(CatalogValues("App/Localizable.xcstrings", "ja"),
            " at =translated: \n"
            "Cancel=translated:[ja] Cancel\n"
            "Open=translated:開く\n"
            "Save=translated:[ja] Save\n");
  const std::string written = project_.Read("App/Localizable.xcstrings");
  EXPECT_THAT(written, HasSubstr("\"state\" : \"translated\",\n            \"value\" : \" \"\n"));

  nlohmann::json after = Status();
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["languages"][0]["missing_string_count"], 0);
  ExpectTheNextRunSendsNothing();
}

// U+FFFF from the service would leave the plural dictionary not well-formed: the string fails,
// the rest is written, the file reads back, and the next run sends that string again.
TEST_F(AppleRunTest, ANoncharacterFromTheServiceFailsThePluralString) {
  project_.Write("App/en.lproj/Localizable.strings", "\"ok\" = \"OK\";\n");
  project_.Write("App/en.lproj/Localizable.stringsdict",
                 R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>files</key>
	<dict>
		<key>NSStringLocalizedFormatKey</key>
		<string>%#@files@</string>
		<key>files</key>
		<dict>
			<key>NSStringFormatSpecTypeKey</key>
			<string>NSStringPluralRuleType</string>
			<key>NSStringFormatValueTypeKey</key>
			<string>d</string>
			<key>one</key>
			<string>%d file</string>
			<key>other</key>
			<string>%d files</string>
		</dict>
	</dict>
</dict>
</plist>
)");
  project_.WriteConfig({.framework = "ios",
                        .target_languages = {"de"},
                        .source_paths = {"App/en.lproj/Localizable.strings",
                                         "App/en.lproj/Localizable.stringsdict"}});
  service_.FailNext("GET", "/api/v1/translate/job-1/result", 200,
                    R"({"job_id": "job-1", "translations": {"strings": [)"
                    R"({"key": "ok", "value": "[de] OK"}], "plurals": [)"
                    R"({"key": "files", "plural_variable": "files", "forms": )"
                    R"({"one": "%d Datei\uffff", "other": "%d Dateien"}}]}})");
  std::string out;
  const std::string error = Translate(&out);
  EXPECT_THAT(out, HasSubstr("could not be translated:\n  - files.files.one\n")) << error << out;
  EXPECT_EQ(project_.Read("App/de.lproj/Localizable.strings"), "\"ok\" = \"[de] OK\";\n");
  // The form that came back whole is written, as with a form the service reports failed.
  EXPECT_EQ(testing::XmllintErrors(project_.Path("App/de.lproj/Localizable.stringsdict")), "");
  const std::string plurals = project_.Read("App/de.lproj/Localizable.stringsdict");
  EXPECT_THAT(plurals, HasSubstr("<string>%d Dateien</string>"));
  EXPECT_THAT(plurals, Not(HasSubstr("Datei\xEF\xBF\xBF")));

  service_.ClearRequests();
  ASSERT_EQ(Translate(), "");
  const auto again = SentValues(service_);
  ASSERT_TRUE(again.contains("de"));
  EXPECT_THAT(again.at("de"),
              UnorderedElementsAre(::testing::Pair("files.files.one", "%d file"),
                                   ::testing::Pair("files.files.other", "%d files")));
  EXPECT_EQ(testing::XmllintErrors(project_.Path("App/de.lproj/Localizable.stringsdict")), "");
  ExpectTheNextRunSendsNothing();
}

// Three broken tables among the targets of two languages: one error names all three, each with
// its file and line; no job is made and nothing is written.
TEST_F(AppleRunTest, EveryBrokenTargetIsNamedInOneError) {
  project_.Write("App/en.lproj/Localizable.strings", "\"a\" = \"A\";\n\"b\" = \"B\";\n");
  project_.Write("App/en.lproj/Main.strings", "\"m\" = \"M\";\n");
  project_.Write("App/de.lproj/Localizable.strings", "\"a\" = \"A-de\"\n\"b\" = \"B-de\";\n");
  project_.Write("App/de.lproj/Main.strings", "\"m\" = \"M-de\";\n\n\"n\" \"N\";\n");
  project_.Write("App/fr.lproj/Localizable.strings", "\"a\" = \"A-fr\";\n\"b = \"B-fr\";\n");
  project_.WriteConfig(
      {.framework = "ios",
       .target_languages = {"de", "fr"},
       .source_paths = {"App/en.lproj/Localizable.strings", "App/en.lproj/Main.strings"}});
  const auto before = project_.Snapshot();
  const std::string error = Translate();
  ASSERT_NE(error, "");
  for (const char* file : {"App/de.lproj/Localizable.strings", "App/de.lproj/Main.strings",
                           "App/fr.lproj/Localizable.strings"}) {
    EXPECT_EQ(Count(error, file), 1u) << file << "\n" << error;
  }
  EXPECT_THAT(error, HasSubstr("line 1"));
  EXPECT_THAT(error, HasSubstr("line 3"));
  EXPECT_THAT(error, HasSubstr("line 2"));
  EXPECT_THAT(service_.RequestsTo("POST", "/api/v1/translate"), IsEmpty());
  EXPECT_EQ(project_.Snapshot(), before);
}

// A key a table defines twice is named once with its file, each time with its line.
TEST_F(AppleRunTest, AKeyDefinedTwiceIsNamedWithItsLines) {
  project_.Write("App/en.lproj/Localizable.strings",
                 "\"a\" = \"A\";\n\"b\" = \"B\";\n\n\"a\" = \"A again\";\n");
  project_.WriteConfig({.framework = "ios",
                        .target_languages = {"de"},
                        .source_paths = {"App/en.lproj/Localizable.strings"}});
  std::string out, err;
  ASSERT_EQ(Translate(&out, &err, /*dry_run=*/true), "");
  EXPECT_THAT(out + err, HasSubstr("\"a\" (App/en.lproj/Localizable.strings, line 1) and \"a\" "
                                   "(line 4)"))
      << out << err;
}

// A key two tables hold with equal texts is one string sent, written into both; status counts
// the source strings as the dry run does, once for each table, before and after.
TEST_F(AppleRunTest, StatusCountsAKeyOfTwoTablesAsTheDryRunDoes) {
  project_.Write("App/en.lproj/Localizable.strings", "\"k\" = \"Same\";\n\"a\" = \"A\";\n");
  project_.Write("App/en.lproj/Main.strings", "\"k\" = \"Same\";\n\"b\" = \"B\";\n");
  project_.WriteConfig(
      {.framework = "ios",
       .target_languages = {"de"},
       .source_paths = {"App/en.lproj/Localizable.strings", "App/en.lproj/Main.strings"}});
  std::string dry;
  ASSERT_EQ(Translate(&dry, nullptr, /*dry_run=*/true), "");
  EXPECT_THAT(dry, HasSubstr("Total source strings: 4\n"));
  nlohmann::json before = Status();
  ASSERT_FALSE(before.is_null());
  EXPECT_EQ(before["total_source_strings"], 4);
  EXPECT_EQ(before["languages"][0]["missing_string_count"], 4);
  EXPECT_EQ(before["languages"][0]["translated_string_count"], 0);

  // One table's target already holds the shared key: only the other lacks it.
  project_.Write("App/de.lproj/Localizable.strings", "\"k\" = \"Gleich\";\n");
  nlohmann::json partly = Status();
  ASSERT_FALSE(partly.is_null());
  EXPECT_EQ(partly["languages"][0]["missing_string_count"], 3);
  EXPECT_EQ(partly["languages"][0]["translated_string_count"], 1);

  ASSERT_EQ(Translate(), "");
  EXPECT_EQ(project_.Read("App/de.lproj/Localizable.strings").find("\"k\" = \"Gleich\";"), 0u);
  EXPECT_THAT(project_.Read("App/de.lproj/Main.strings"), HasSubstr("\"k\" = \"[de] Same\";"));
  nlohmann::json after = Status();
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["total_source_strings"], 4);
  EXPECT_EQ(after["languages"][0]["translated_string_count"], 4);
  EXPECT_EQ(after["languages"][0]["state"], "complete");
  ExpectTheNextRunSendsNothing();
}

}  // namespace
}  // namespace velkorin::commands
