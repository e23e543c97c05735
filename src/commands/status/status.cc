/*
 * Reports how far each target language of the project in the working directory is translated,
 * without translating anything. ReportStatus loads the configuration, extracts the source strings
 * and passes them to BuildStatusReport, which groups them by file, counts what each language lacks
 * through MissingStrings and inspects the target files of adapters that can name them. The
 * finished report is then printed as text or JSON. Counts go by unique id within a cleaned file
 * path, so paths must be cleaned the same way wherever they are compared.
 */
#include "commands/status/status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "commands/translate/identity.h"
#include "commands/translate/output.h"
#include "commands/translate/selection.h"
#include "config/config.h"
#include "fileutil/fileutil.h"
#include "i18n/i18n.h"
#include "platform/json_tree.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::commands {

using frameworks::FrameworkAdapter;
using frameworks::StringEntry;

std::unique_ptr<cli::Command> NewStatusCommand() {
  cli::CommandSpec def;
  def.use = "status";
  def.short_help = i18n::T("command.status.short");
  def.long_help = i18n::T("command.status.long");
  def.example = i18n::T("command.status.examples");
  // Extra arguments are accepted and ignored: the run function leaves its argument list unnamed.
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    // A flag that cannot be read means the text report.
    const bool json = cmd.GetBool("json").value_or(false);
    return WithCommandRun(cmd, [&](RunContext& run) { return RunStatus(run, json); });
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().Bool("json", '\0', false, i18n::T("command.status.flag.json"));
  return cmd;
}

// A lookup that gives back the id itself is taken to have no message, and the framework's own name
// is shown instead. An empty framework looks up "framework.name.unknown" and, without a message,
// stays empty.
std::string FrameworkDisplayName(std::string_view framework) {
  const std::string id = "framework.name." + std::string(framework.empty() ? "unknown" : framework);
  std::string name = i18n::T(id);
  return name == id ? std::string(framework) : name;
}

namespace {

// Extraction warnings the adapter queued, printed as one block on `err`.
void ReportExtractionWarnings(FrameworkAdapter& adapter, std::ostream& err) {
  // An adapter without this ability has nothing to report. Callers come here before they check the
  // result of a read, so warnings are shown even when the read failed.
  if (auto* warner = frameworks::QueryAbility<frameworks::PartialExtractionWarner>(adapter)) {
    WritePartialExtractionWarnings(err, warner->DrainExtractionWarnings());
  }
}

// Judged by the last element, so a file inside a project bundle does not count as the project.
bool IsXcodeProjectPath(std::string_view path) {
  const std::string_view last = fileutil::RawBase(path);
  return last.ends_with(".xcodeproj") || last.ends_with(".xcworkspace");
}

// The working sets of a report, built once from the extracted entries.
struct StatusSets {
  // The strings as the dry run counts them: a string two tables hold is one in each.
  size_t source_strings = 0;
  // Unique ids under the cleaned path of their file; being a set, it counts a string repeated
  // within a file once.
  std::map<std::string, std::set<std::string>> ids_by_file;
  // The full entries under the same keys, repeats included, for deriving target paths.
  std::map<std::string, std::vector<StringEntry>> entries_by_file;
  // The cleaned configured paths, to tell files named in the configuration from files found some
  // other way, such as inside a configured folder.
  std::set<std::string> configured;
  // How many distinct ids stand in files that are not configured paths themselves.
  size_t orphan_ids = 0;
};

StatusSets BuildSets(const config::Config& config, const std::vector<StringEntry>& entries) {
  StatusSets sets;
  std::set<std::string> without_file;
  for (const StringEntry& e : entries) {
    std::string id = frameworks::UniqueID(e);
    // An entry without a file belongs to no group. It counts towards the total once per id but
    // leads to no target path.
    if (e.file.empty()) {
      without_file.insert(std::move(id));
      continue;
    }
    // Both this path and the configured ones are cleaned, so "./a.json" and "a.json" meet under
    // one key.
    std::string file = fileutil::CleanPath(e.file);
    sets.ids_by_file[file].insert(id);
    sets.entries_by_file[file].push_back(e);
  }
  for (const std::string& path : config.source_paths)
    sets.configured.insert(fileutil::CleanPath(path));
  // The union over files, unlike the total below, which adds file by file. If one unconfigured
  // file holds a and b and another holds b and c, there are three orphan ids but four source
  // strings.
  std::set<std::string> orphans;
  for (const auto& [file, ids] : sets.ids_by_file) {
    if (!sets.configured.contains(file)) orphans.insert(ids.begin(), ids.end());
  }
  sets.orphan_ids = orphans.size();
  sets.source_strings = without_file.size();
  for (const auto& [file, ids] : sets.ids_by_file) sets.source_strings += ids.size();
  return sets;
}

// The source paths whose target paths are derived: configured paths with entries of their own
// (in configured order, once each), then every other file with entries, in byte order.
std::vector<std::string> SourceGroupPaths(const config::Config& config, const StatusSets& sets) {
  std::vector<std::string> paths;
  std::set<std::string> taken;
  for (const std::string& configured : config.source_paths) {
    std::string path = fileutil::CleanPath(configured);
    // The check for entries comes first, so a configured folder without entries of its own is
    // skipped. The insertion then fails for a path configured twice.
    if (sets.entries_by_file.contains(path) && taken.insert(path).second) paths.push_back(path);
  }
  for (const auto& [file, entries] : sets.entries_by_file) {
    if (taken.insert(file).second) paths.push_back(file);
  }
  return paths;
}

// Each target path of `language` with the source paths, strings and ids that lead to it, the
// strings keyed as the target names them.
struct TargetGroup {
  std::vector<std::string> sources;
  std::vector<StringEntry> entries;
  std::set<std::string> ids;
};

// Asks the updater for the write paths of one source file at a time and merges the answers by
// target path, as several sources may lead to the same target. The first failure ends the work and
// no partial map is returned.
clierror::Result<std::map<std::string, TargetGroup>> DeriveTargetPaths(
    frameworks::InPlaceUpdater& updater, const config::Config& config, const StatusSets& sets,
    const std::string& language) {
  std::map<std::string, TargetGroup> targets;
  for (const std::string& source : SourceGroupPaths(config, sets)) {
    // The lookup finds its key, because SourceGroupPaths returns only paths that have entries.
    const std::vector<StringEntry>& entries = sets.entries_by_file.at(source);
    clierror::Result<std::vector<std::string>> paths =
        updater.GetWritePaths(source, language, entries);
    if (!paths) return clierror::Fail(paths.error());
    for (const std::string& path : *paths) {
      if (path.empty()) continue;
      TargetGroup& group = targets[path];
      group.sources.push_back(source);
      // The target names a string by the key its file uses.
      for (const StringEntry& e : entries) {
        // Works on the group's own copy, so the source entries keep their keys for the next path
        // and language. The reference is used before the next insertion, which could move the
        // vector's elements.
        StringEntry& named = group.entries.emplace_back(e);
        named.key = std::string(model::KeyInFile(e.key, e.file));
        // The id is taken after the key is changed, because CountTargetFileStrings compares it
        // with ids worked out from these renamed entries.
        group.ids.insert(frameworks::UniqueID(named));
      }
    }
  }
  return targets;
}

// How many of the group's strings the target file holds translated, and whether the file
// exists. The strings are judged as the language's line judges them, so that the two agree: a
// blank or fuzzy entry holds nothing, and a plural entry counts as many strings as the source's
// forms once every form the language needs is there (none before).
clierror::Result<std::pair<int64_t, bool>> CountTargetFileStrings(FrameworkAdapter& adapter,
                                                                  const std::string& path,
                                                                  const TargetGroup& group,
                                                                  const std::string& language,
                                                                  std::ostream& err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file, or a parent that is not a folder, means the target has not been written yet
    // and is a normal answer of zero strings. Other failures, such as a denied permission, are
    // errors, since the file may well exist.
    if (errno == ENOENT || errno == ENOTDIR) return std::pair<int64_t, bool>{0, false};
    return clierror::Fail(platform::SystemError("stat", path, errno));
  }
  std::vector<std::string> sources = group.sources;
  // A string catalog keeps its languages together in one file, so the target is read from itself
  // and not from the sources that led to it.
  if (path.ends_with(".xcstrings")) sources = {path};
  clierror::Result<frameworks::ExistingKeys> keys = adapter.GetExistingKeys(sources, language);
  ReportExtractionWarnings(adapter, err);
  if (!keys) return clierror::Fail(keys.error());
  const std::unordered_set<std::string> translated =
      SourceUIDsWithExistingTargetTranslations(adapter, group.entries, *keys, language);
  int64_t count = 0;
  // Goes through the ids and not the entries, so a string that several sources bring to this
  // target counts once.
  for (const std::string& id : group.ids) {
    if (translated.contains(id)) ++count;
  }
  return std::pair<int64_t, bool>{count, true};
}

}  // namespace

// What `translate` would send each language, read from the targets as its scan reads them
// (without the lockfile, which only adds strings changed since): the strings a language lacks.
class MissingStrings {
 public:
  // `entries` are told apart by `identities` (IdentifyStrings).
  MissingStrings(FrameworkAdapter& adapter, const config::Config& config,
                 std::vector<StringEntry> entries, const StringIdentities& identities)
      : adapter_(adapter), config_(config), forms_(adapter) {
    // The source files and the number of entries have to be read before the list is moved into
    // shared storage below.
    files_ = SourceFilesOf(entries, config.source_paths, identities);
    // Without a lockfile there is no record of earlier texts, so all entries are marked new.
    changes_.assign(entries.size(), lockfile::Lockfile::Change::kNew);
    auto shared = std::make_shared<const EntryList::Storage>(std::move(entries));
    IndexedIDs indexed = IndexIDs(shared);
    // The ids are taken out first, because the index itself is moved into the groundwork on the
    // next line.
    ids_ = indexed.IDs();
    work_ = PrepareSelection(std::move(shared), std::move(indexed), changes_);
  }

  // How many source strings `language` lacks, counted as the dry run counts them: a string two
  // tables hold is one in each, lacking where that table's target lacks it; a table read twice
  // (its path configured twice) counts once. A target that cannot be read is the error.
  clierror::Result<int64_t> Count(const std::string& language, std::ostream& err) {
    // Reads the language's keys for all source files at once, then lets the same selection as a
    // translation run decide what would be sent. What follows turns that selection into a count
    // per file.
    auto keys = TargetKeysOf(adapter_, config_.source_paths, files_, language);
    ReportExtractionWarnings(adapter_, err);
    if (!keys) return clierror::Fail(keys.error());
    const LanguageSelection selection =
        SelectForLanguage(forms_, work_, ids_, changes_, *keys, language, /*all=*/false);
    const std::vector<StringEntry>& entries = *work_.entries;
    std::vector<bool> sent_at(entries.size(), false);
    std::unordered_set<uint32_t> sent_slots;
    // Records what is sent in two ways: by position, for the single entry, and by slot, which
    // entries of the same string share. The slot finds the other tables holding a string even when
    // just one of its entries was picked.
    for (uint32_t at : selection.sent.positions()) {
      sent_at[at] = true;
      sent_slots.insert(work_.slot_of_entry[at]);
    }
    // The slots each file lacks, so that a file's string is counted once.
    std::unordered_map<std::string, std::unordered_set<uint32_t>> lacking_by_file;
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint32_t slot = work_.slot_of_entry[i];
      // Nothing of this string would be sent, so no file lacks it.
      if (!sent_slots.contains(slot)) continue;
      const std::vector<std::string>* files = selection.needed.FindSlot(slot);
      // A form sent with its group that the language itself needs no file for counts as sent.
      const bool lacking = files == nullptr ? sent_at[i]
                                            : std::find(files->begin(), files->end(),
                                                        entries[i].file) != files->end();
      // Inserting a slot again changes nothing, so a file read twice, or two entries of one slot
      // in a file, add one string. The path is cleaned here so that two spellings of a file share
      // a set.
      if (lacking) lacking_by_file[fileutil::CleanPath(entries[i].file)].insert(slot);
    }
    int64_t lacking = 0;
    for (const auto& [file, slots] : lacking_by_file) lacking += static_cast<int64_t>(slots.size());
    return lacking;
  }

 private:
  FrameworkAdapter& adapter_;
  const config::Config& config_;
  frameworks::NeededPluralForms forms_;
  SourceFiles files_;
  EntryIDs ids_;
  std::vector<lockfile::Lockfile::Change> changes_;
  SelectionGroundwork work_;
};

clierror::Result<StatusReport> BuildStatusReport(const config::Config& config,
                                                 FrameworkAdapter& adapter,
                                                 const std::vector<StringEntry>& extracted,
                                                 std::ostream& err) {
  // A key two files hold with different texts is two strings, as `translate` counts them.
  std::vector<StringEntry> entries = extracted;
  // Has to come before the sets and MissingStrings are built, so that both start from the same
  // identified entries and their counts can be compared.
  const StringIdentities identities = IdentifyStrings(entries, adapter.KeysAreSourceTexts());
  StatusSets sets = BuildSets(config, entries);
  StatusReport report;
  report.framework = config.framework;
  report.source_language = config.source_language;
  report.target_languages = config.target_languages;
  report.do_not_translate = config.do_not_translate;
  report.total_source_strings = static_cast<int64_t>(sets.source_strings);

  // Set when an iOS configuration names an Xcode project or workspace that has strings of its own.
  // Other configured paths with no strings are then left out of the source list.
  bool xcode_case = false;
  if (config.framework == frameworks::kFrameworkIOS) {
    for (const std::string& path : config.source_paths) {
      std::string clean = fileutil::CleanPath(path);
      auto it = sets.ids_by_file.find(clean);
      if (IsXcodeProjectPath(clean) && it != sets.ids_by_file.end() && !it->second.empty()) {
        xcode_case = true;
      }
    }
  }
  std::set<std::string> listed;
  for (const std::string& path : config.source_paths) {
    std::string clean = fileutil::CleanPath(path);
    // Repeats are found by cleaned path, but the row shows the path as first written in the
    // configuration.
    if (!listed.insert(clean).second) continue;
    auto it = sets.ids_by_file.find(clean);
    int64_t count = it == sets.ids_by_file.end() ? 0 : static_cast<int64_t>(it->second.size());
    // This must come before the orphan count is filled in, as that would make an empty path look
    // as if it had strings.
    if (xcode_case && count == 0 && !IsXcodeProjectPath(clean)) continue;
    // A configured folder has no entries under its own path, since they carry the paths of the
    // files inside it. It is shown with the orphan count instead: two files in it with ids x, y
    // and y give 2. Another path without strings gets the same figure, so the rows need not add up
    // to the total.
    if (count == 0 && sets.orphan_ids > 0) count = static_cast<int64_t>(sets.orphan_ids);
    report.source_files.push_back({.path = path, .string_count = count});
  }

  // Null when the adapter cannot name its target files; the languages are then reported without
  // any.
  auto* updater = frameworks::QueryAbility<frameworks::InPlaceUpdater>(adapter);
  MissingStrings missing(adapter, config, entries, identities);
  for (const std::string& language : config.target_languages) {
    clierror::Result<int64_t> lacking = missing.Count(language, err);
    if (!lacking) {
      return clierror::Fail(clierror::Prefix(
          i18n::TWithData("status.error.existing_keys_failed", {{"Language", language}}),
          lacking.error()));
    }
    StatusLanguage status;
    status.language = language;
    status.source_string_count = report.total_source_strings;
    // The cap keeps the translated count from going below zero. With 10 source strings and 3
    // lacking, 7 are translated.
    status.missing_string_count = std::min(*lacking, status.source_string_count);
    status.translated_string_count = status.source_string_count - status.missing_string_count;
    // The empty project is tested first: it has zero translated strings too and would otherwise be
    // called new. Of 10 strings, 0 translated is "new", 7 is "missing" and 10 is "complete".
    if (status.source_string_count == 0) {
      status.state = "complete";
    } else if (status.translated_string_count == 0) {
      status.state = "new";
    } else if (status.translated_string_count < status.source_string_count) {
      status.state = "missing";
    } else {
      status.state = "complete";
    }
    if (updater) {
      auto targets = DeriveTargetPaths(*updater, config, sets, language);
      if (!targets) {
        return clierror::Fail(clierror::Prefix(
            i18n::TWithData("status.error.derive_target_files_failed", {{"Language", language}}),
            targets.error()));
      }
      // The map is sorted by path, so the target files are listed in the same order on each run.
      for (const auto& [path, group] : *targets) {
        auto counted = CountTargetFileStrings(adapter, path, group, language, err);
        if (!counted) {
          return clierror::Fail(clierror::Prefix(
              i18n::TWithData("status.error.inspect_target_file_failed", {{"Path", path}}),
              counted.error()));
        }
        // A file that exists but holds none of the group's strings translated is still "new", so
        // exists and state can differ and a reader of the report needs both.
        status.target_files.push_back(
            {.path = path,
             .string_count = counted->first,
             .exists = counted->second,
             .state = counted->second && counted->first > 0 ? "present" : "new"});
      }
    }
    report.languages.push_back(std::move(status));
  }
  return report;
}

namespace {

// The ordered JSON type keeps fields in the order they are added, here and in the functions below,
// so moving a line changes the printed document.
nlohmann::ordered_json TargetFileValue(const StatusTargetFile& file) {
  return {{"path", file.path},
          {"string_count", file.string_count},
          {"exists", file.exists},
          {"state", file.state}};
}

nlohmann::ordered_json LanguageValue(const StatusLanguage& language) {
  nlohmann::ordered_json value = {{"language", language.language},
                                  {"state", language.state},
                                  {"source_string_count", language.source_string_count},
                                  {"translated_string_count", language.translated_string_count},
                                  {"missing_string_count", language.missing_string_count}};
  // The field is left out when there are no target files, so a reader must not expect it in every
  // language.
  if (!language.target_files.empty()) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const StatusTargetFile& file : language.target_files) {
      files.push_back(TargetFileValue(file));
    }
    value["target_files"] = std::move(files);
  }
  return value;
}

nlohmann::ordered_json StatusReportValue(const StatusReport& report) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["project_name"] = report.project_name;
  doc["framework"] = report.framework;
  doc["config_path"] = report.config_path;
  doc["source_language"] = report.source_language;
  // No configured list reads as null, as the configuration holds it.
  doc["target_languages"] = report.target_languages.empty()
                                ? nlohmann::ordered_json(nullptr)
                                : nlohmann::ordered_json(report.target_languages);
  doc["total_source_strings"] = report.total_source_strings;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const StatusSourceFile& file : report.source_files) {
    // Both inner pairs begin with a string, which makes the JSON library build one object from
    // them and not an array of arrays.
    files.push_back({{"path", file.path}, {"string_count", file.string_count}});
  }
  doc["source_files"] = std::move(files);
  nlohmann::ordered_json languages = nlohmann::ordered_json::array();
  for (const StatusLanguage& language : report.languages) {
    languages.push_back(LanguageValue(language));
  }
  doc["languages"] = std::move(languages);
  // Unlike the target languages, which become null, an empty list of terms leaves its field out.
  if (!report.do_not_translate.empty()) doc["do_not_translate"] = report.do_not_translate;
  return doc;
}

}  // namespace

std::string StatusReportJSON(const StatusReport& report) {
  // Texts, integers and booleans only: nothing in the document can fail to encode.
  clierror::Result<std::string> text = platform::WriteJSONTree(
      StatusReportValue(report),
      {.indent = "  ", .colon = ": ", .escape_html = true, .final_newline = true});
  // Should encoding fail after all, the result is empty text and no error is raised.
  return text ? std::move(*text) : std::string();
}

// Prints the sections in a fixed order with a blank line between them. Empty lists get a line
// saying so, which keeps the headers from standing alone.
void PrintStatusHuman(const StatusReport& report, std::ostream& out) {
  auto line = [&out](std::string text) { out << text << '\n'; };
  line(i18n::TWithData(
      "status.output.project",
      {{"Project", report.project_name}, {"Framework", FrameworkDisplayName(report.framework)}}));
  line(i18n::TWithData("status.output.config", {{"ConfigPath", report.config_path}}));
  line("");
  line(i18n::T("status.output.languages_header"));
  line(i18n::TWithData("status.output.source", {{"SourceLanguage", report.source_language}}));
  if (report.target_languages.empty()) {
    line(i18n::T("status.output.targets_none"));
  } else {
    line(i18n::TWithData("status.output.targets",
                         {{"TargetLanguages", platform::Join(report.target_languages, ", ")}}));
  }
  line("");
  line(i18n::T("status.output.source_files_header"));
  if (report.source_files.empty()) line(i18n::T("status.output.none"));
  for (const StatusSourceFile& file : report.source_files) {
    line(
        i18n::TWithData("status.output.source_file_row",
                        {{"Path", file.path}, {"StringCount", std::to_string(file.string_count)}}));
  }
  line("");
  line(i18n::T("status.output.translation_status_header"));
  if (report.languages.empty()) line(i18n::T("status.output.no_target_languages"));
  for (const StatusLanguage& language : report.languages) {
    i18n::Data data{{"Language", language.language},
                    {"TranslatedStringCount", std::to_string(language.translated_string_count)},
                    {"SourceStringCount", std::to_string(language.source_string_count)},
                    {"MissingStringCount", std::to_string(language.missing_string_count)}};
    // Any state other than "new" and "complete" gets the wording for missing strings, so a further
    // state would need a branch of its own.
    std::string_view id = language.state == "new"        ? "status.output.language_new"
                          : language.state == "complete" ? "status.output.language_complete"
                                                         : "status.output.language_missing";
    line(i18n::TWithData(id, data));
    for (const StatusTargetFile& file : language.target_files) {
      // The wording follows exists and not state: a file that is there with no translated strings
      // is printed as present with a count of 0, though its state is "new".
      line(file.exists ? i18n::TWithData("status.output.target_file_present",
                                         {{"Path", file.path},
                                          {"StringCount", std::to_string(file.string_count)}})
                       : i18n::TWithData("status.output.target_file_new", {{"Path", file.path}}));
    }
  }
  line("");
  if (report.do_not_translate.empty()) {
    line(i18n::T("status.output.do_not_translate_none"));
  } else {
    line(i18n::TWithData("status.output.do_not_translate",
                         {{"Terms", platform::Join(report.do_not_translate, ", ")}}));
  }
}

namespace {

// The report of the project in the working directory, printed whole once it is complete.
clierror::Status ReportStatus(const RunContext& run, bool json) {
  const platform::IOStreams& io = run.streams();
  // The path is relative, so the command must be started in the folder that holds the
  // configuration.
  clierror::Result<config::Config> config = config::LoadConfigFromPath(".velkorin.yml");
  if (!config) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.config_load_failed"), config.error()));
  }
  auto adapter = run.MakeAdapter(config->framework);
  if (!adapter) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.error.unsupported_framework") + ": " +
                                          config->framework));
  }
  // The languages are set before the extraction below, so that an adapter with this ability
  // already has them when it reads the sources.
  if (auto* exporter = frameworks::QueryAbility<frameworks::ExportLanguageConfigurer>(**adapter)) {
    exporter->SetExportLanguages(config->source_language, config->target_languages);
  }
  clierror::Result<std::vector<StringEntry>> entries =
      (*adapter)->ExtractStrings(config->source_paths);
  // Comes before the error check, so that warnings gathered up to a failure are still printed.
  ReportExtractionWarnings(**adapter, *io.err);
  if (!entries) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.extraction_failed"), entries.error()));
  }
  clierror::Result<StatusReport> report = BuildStatusReport(*config, **adapter, *entries, *io.err);
  if (!report) return clierror::Fail(report.error());
  std::error_code ec;
  // With an error code the call does not throw. If the working directory cannot be read, the
  // project is named "." and the report still goes out.
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  report->project_name = ec ? "." : cwd.filename().string();
  // A root folder has no last element, so its full path serves as the name.
  if (report->project_name.empty()) report->project_name = cwd.string();
  // The report is written whole at the end: nothing reaches standard output on a failure.
  if (json) {
    *io.out << StatusReportJSON(*report);
  } else {
    PrintStatusHuman(*report, *io.out);
  }
  io.out->flush();
  return {};
}

}  // namespace

// The failure is returned even after its JSON document has been printed, so the caller still sees
// that the command failed.
clierror::Status RunStatus(const RunContext& run, bool json) {
  clierror::Status reported = ReportStatus(run, json);
  // A script reading --json gets one document whatever happened: the error's on a failure.
  if (!reported && json) PrintTranslateJSONError(run, reported.error());
  return reported;
}

}  // namespace velkorin::commands
