// The catalogs the program ships, each as the program uses it: chosen by its own language tag,
// holding its own text for every message a first run shows (the root help and the error of a
// project without configuration), and rendering every one of its templates. The built binary
// shows a few languages end to end (cli_e2e); here every catalog is checked without a process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/compiled_catalogs.h"
#include "i18n/i18n.h"
#include "i18n/message_template.h"
#include "i18n/seams.h"
#include "platform/scoped_override.h"

namespace velkorin::i18n {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The messages of `velkorin --help`.
constexpr std::string_view kHelpIds[] = {
    "app.long",
    "cobra.usage",
    "cobra.available_commands",
    "cobra.flags",
    "cobra.additional_help",
    "cobra.help_flag",
    "flag.version",
    "flag.debug",
    "command.init.short",
    "command.config.short",
    "command.login.short",
    "command.profile.short",
    "command.logout.short",
    "command.whoami.short",
    "command.status.short",
    "command.translate.short",
};

// The messages of `velkorin translate` in a folder without .velkorin.yml.
constexpr std::string_view kMissingConfigurationIds[] = {
    "translate.error.config_load_failed",
    "config.error.file_not_found",
    "config.error.file_not_found.suggestion",
};

std::optional<std::string_view> TextOf(const CompiledCatalog& catalog, std::string_view id) {
  for (size_t i = 0; i < catalog.count; ++i) {
    if (catalog.Id(catalog.messages[i]) == id) return catalog.Text(catalog.messages[i]);
  }
  return std::nullopt;
}

const CompiledCatalog* Catalog(std::string_view language) {
  for (size_t i = 0; i < kCompiledCatalogCount; ++i) {
    if (kCompiledCatalogs[i].language == language) return &kCompiledCatalogs[i];
  }
  return nullptr;
}

// Catalogs whose tag language matching reads as another shipped catalog's. None: a tag that
// names a catalog exactly chooses that one (ICU alone would take Tagalog, tl, for Filipino).
const std::map<std::string_view, std::string_view> kChosenInstead = {};

// Chooses the UI language as the program does at start with only VELKORIN_LANG=`language` set
// (the caller restores the seams); gives the chosen catalog's language.
std::string InitWith(const std::string& language) {
  seams().lookup_env = [language](std::string_view name) {
    return name == "VELKORIN_LANG" ? language : std::string();
  };
  std::ostringstream err;
  Init(err);
  EXPECT_EQ(err.str(), "") << language;
  return std::string(Language());
}

std::string TextOrNone(const CompiledCatalog& catalog, std::string_view id) {
  std::optional<std::string_view> text = TextOf(catalog, id);
  return text ? std::string(*text) : "(none)";
}

TEST(ShippedCatalogsTest, EveryFileOfTheCatalogFolderIsCompiledIn) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELKORIN_SOURCE_DIR) +
                                                               "/src/i18n/catalogs")) {
    if (entry.path().extension() == ".json") files.insert(entry.path().stem().string());
  }
  std::set<std::string> compiled;
  for (size_t i = 0; i < kCompiledCatalogCount; ++i) {
    compiled.emplace(kCompiledCatalogs[i].language);
  }
  EXPECT_EQ(compiled, files);
  EXPECT_EQ(files.size(), 60u);
}

TEST(ShippedCatalogsTest, EachIsChosenByItsOwnTag) {
  platform::ScopedOverride scoped(seams(), seams());
  for (size_t i = 0; i < kCompiledCatalogCount; ++i) {
    const std::string_view language = kCompiledCatalogs[i].language;
    auto instead = kChosenInstead.find(language);
    EXPECT_EQ(InitWith(std::string(language)),
              instead == kChosenInstead.end() ? language : instead->second);
  }
}

// The help and the first error a new project meets are in the catalog's language: each of
// their messages has a text of its own there, and not all of them read as the English ones.
TEST(ShippedCatalogsTest, EachHasItsOwnTextsForWhatAFirstRunShows) {
  const CompiledCatalog* english = Catalog("en");
  ASSERT_NE(english, nullptr);
  for (size_t i = 0; i < kCompiledCatalogCount; ++i) {
    const CompiledCatalog& catalog = kCompiledCatalogs[i];
    if (&catalog == english) continue;
    SCOPED_TRACE(std::string(catalog.language));
    bool help_differs = false;
    for (std::string_view id : kHelpIds) {
      EXPECT_TRUE(TextOf(catalog, id).has_value()) << id;
      if (TextOrNone(catalog, id) != TextOrNone(*english, id)) help_differs = true;
    }
    EXPECT_TRUE(help_differs) << "the help would show in English";
    for (std::string_view id : kMissingConfigurationIds) {
      EXPECT_TRUE(TextOf(catalog, id).has_value()) << id;
      EXPECT_NE(TextOrNone(catalog, id), TextOrNone(*english, id)) << id;
    }
    // The way out names the command as the user types it, never translated.
    EXPECT_THAT(TextOrNone(catalog, "config.error.file_not_found.suggestion"),
                HasSubstr("velkorin init"));
  }
}

// Each text renders with the values the program gives its message (the fields of the English
// text): every value shows, and no placeholder is left without one.
TEST(ShippedCatalogsTest, EveryTemplateRendersWithTheValuesTheProgramGives) {
  const CompiledCatalog* english = Catalog("en");
  ASSERT_NE(english, nullptr);
  for (size_t i = 0; i < kCompiledCatalogCount; ++i) {
    const CompiledCatalog& catalog = kCompiledCatalogs[i];
    SCOPED_TRACE(std::string(catalog.language));
    for (size_t m = 0; m < catalog.count; ++m) {
      const std::string_view id = catalog.Id(catalog.messages[m]);
      std::optional<std::string_view> english_text = TextOf(*english, id);
      ASSERT_TRUE(english_text.has_value()) << id << " is not an English message";
      clierror::Result<std::vector<std::string>> fields = TemplateFields(*english_text);
      ASSERT_TRUE(fields) << id << ": " << fields.error().Text();
      Data data;
      for (const std::string& field : *fields) data[field] = "<" + field + " value>";
      clierror::Result<std::string> shown = FillTemplate(catalog.Text(catalog.messages[m]), data);
      ASSERT_TRUE(shown) << id << ": " << shown.error().Text();
      for (const auto& [field, value] : data) EXPECT_THAT(*shown, HasSubstr(value)) << id;
      EXPECT_THAT(*shown, Not(HasSubstr(std::string(kNoValue)))) << id;
    }
  }
}

// A lookup through the program's own path reaches the chosen catalog's text.
TEST(ShippedCatalogsTest, LookupsShowTheChosenCatalogsText) {
  platform::ScopedOverride scoped(seams(), seams());
  for (std::string_view language : {"de-DE", "ja-JP", "ar"}) {
    const CompiledCatalog* catalog = Catalog(language);
    ASSERT_NE(catalog, nullptr) << language;
    ASSERT_EQ(InitWith(std::string(language)), language);
    EXPECT_EQ(T("cobra.usage"), TextOrNone(*catalog, "cobra.usage")) << language;
    EXPECT_THAT(TWithData("config.error.file_not_found", {{"Path", ".velkorin.yml"}}),
                HasSubstr(".velkorin.yml"))
        << language;
  }
}

}  // namespace
}  // namespace velkorin::i18n
