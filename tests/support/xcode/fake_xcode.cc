/*
 * Plays the parts of xcodebuild and xcrun inside the test process. Each Runner returns a function
 * that records its arguments, picks an action from them, writes the resulting files and returns
 * output with a status. An import stores its XLIFF by language, and later exports of that language
 * return it unchanged. The mutex guards the recorded calls, the imported data and the hold flags,
 * but the public settings are read without it, so they should not change while a call is reading
 * them.
 */
#include "tests/support/xcode/fake_xcode.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "clierror/error.h"
#include "tests/support/common/files.h"

namespace velkorin::testsupport {
namespace {

namespace fs = std::filesystem;

platform::RunResult Ok(std::string output = "") {
  platform::RunResult result;
  result.output = std::move(output);
  return result;
}

// The status number survives only as text in the error, as in "exit status 65".
platform::RunResult Failed(std::string output, int status = 65) {
  platform::RunResult result;
  result.output = std::move(output);
  result.status = clierror::Fail(clierror::Plain("exit status " + std::to_string(status)));
  return result;
}

// Returns the value after the first match. A flag in last place has no value and gives an empty
// string, the same as a missing flag.
std::string ArgAfter(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return "";
}

bool Has(const std::vector<std::string>& args, std::string_view flag) {
  for (const std::string& arg : args) {
    if (arg == flag) return true;
  }
  return false;
}

// Opening for append creates a missing file, so callers that must not create one check for it
// first.
void Append(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

// Decodes by hand and emits a byte-order mark, then low byte before high byte. For C3 A9, the mask
// 0x1F leaves 3 from the lead byte, and (3 << 6) | 0x29 is 0xE9, written as E9 00.
std::string Utf16LE(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  auto put = [&](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    uint32_t code = byte;
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > 1) code = byte & (0x7F >> length);
    // The second bound stops at the end of the text if the last character is cut short.
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    // Codes above 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which splits into
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 | (code >> 10));
      put(0xDC00 | (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return out;
}

}  // namespace

// The default text mixes an error with its indented source lines, a note with context,
// build-settings noise and a closing reason, so code that filters failure output meets each kind.
FakeXcodebuild::FakeXcodebuild() {
  failure_output =
      "Command line invocation:\n    xcodebuild -exportLocalizations\n"
      "App/View.swift:3:5: error: cannot find 'Text' in scope\n"
      "    Text(\"Hi\")\n"
      "    ^~~~\n"
      "note: add an import\n"
      "    extra context line\n"
      "Build settings from command line:\n"
      "\n"
      "Reason: the build failed\n"
      "** EXPORT FAILED **\n";
}

// The returned function holds a pointer to this object, which must outlive it. The first argument
// is ignored.
std::function<platform::RunResult(const std::string&, const std::vector<std::string>&)>
FakeXcodebuild::Runner() {
  return [this](const std::string&, const std::vector<std::string>& args) { return Run(args); };
}

// Clearing started_ makes WaitStarted wait for an export that begins after this call, not report
// an earlier one. Call it before starting the export to be held.
void FakeXcodebuild::Hold() {
  std::lock_guard lock(mu_);
  hold_ = true;
  started_ = false;
}

void FakeXcodebuild::Release() {
  std::lock_guard lock(mu_);
  hold_ = false;
  // Exports waiting for the release and tests waiting for a start share this condition variable,
  // so all of them are woken to check their own condition.
  cv_.notify_all();
}

// Returns false if no export has begun within 10 seconds. The export has to run on another thread,
// since a held one blocks its caller.
bool FakeXcodebuild::WaitStarted() {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return started_; });
}

// Returns a copy made under the lock, so the caller can inspect it while other runs add calls.
std::vector<std::vector<std::string>> FakeXcodebuild::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::map<std::string, std::string> FakeXcodebuild::imported_bundle() const {
  std::lock_guard lock(mu_);
  return imported_bundle_;
}

// Records each call before choosing the action, so failed and unknown ones are listed too. The
// lock ends with the inner block because Export and Import take the same non-recursive mutex.
platform::RunResult FakeXcodebuild::Run(const std::vector<std::string>& args) {
  {
    std::lock_guard lock(mu_);
    calls_.push_back(args);
  }
  if (Has(args, "-list")) {
    switch (list_mode) {
      case ListMode::kFail:
        return Failed("xcodebuild: error: no project", 66);
      case ListMode::kUnparsable:
        return Ok("Information about project \"App\":\n    Schemes:\n        App\n");
      case ListMode::kProject:
      case ListMode::kWorkspace: {
        std::string list;
        for (const std::string& scheme : schemes) {
          // The opening quote brings a comma for every scheme but the first: App and Kit become
          // "App", "Kit".
          list += (list.empty() ? "\"" : ", \"") + scheme + "\"";
        }
        const char* member = list_mode == ListMode::kProject ? "project" : "workspace";
        return Ok(std::string("{\n  \"") + member + "\" : {\n    \"name\" : \"App\",\n" +
                  "    \"schemes\" : [" + list + "]\n  }\n}\n");
      }
    }
  }
  if (Has(args, "-exportLocalizations")) return Export(args);
  if (Has(args, "-importLocalizations")) return Import(args);
  return Failed("xcodebuild: error: unknown action", 64);
}

// An imported XLIFF wins over export_mode and units. Otherwise the document is built from units,
// whose strings go in unescaped and so must already be valid XML.
std::string FakeXcodebuild::ExportXliff(const std::string& language) const {
  {
    std::lock_guard lock(mu_);
    if (auto it = imported_xliff_.find(language); it != imported_xliff_.end()) return it->second;
  }
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (export_mode == ExportMode::kXliff20) {
    x << "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" version=\"2.0\" srcLang=\""
      << source_language << "\" trgLang=\"" << language << "\">\n";
    int n = 0;
    // The inner loop advances i, so each pass writes one file element for a run of neighbouring
    // units with the same original. Originals A, A, B give two elements; A, B, A give three.
    for (size_t i = 0; i < units.size();) {
      const std::string& original = units[i].original;
      x << "  <file id=\"f" << ++n << "\"";
      if (!original.empty()) x << " original=\"" << original << "\"";
      x << ">\n";
      for (; i < units.size() && units[i].original == original; ++i) {
        x << "    <unit id=\"" << units[i].id << "\">\n";
        if (!units[i].note.empty())
          x << "      <notes><note>" << units[i].note << "</note></notes>\n";
        x << "      <segment><source>" << units[i].source << "</source></segment>\n    </unit>\n";
      }
      x << "  </file>\n";
    }
    x << "</xliff>\n";
    return x.str();
  }
  x << "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.2\">\n";
  // Without units the document is a bare xliff element with no file inside.
  if (export_mode != ExportMode::kNoUnits) {
    for (size_t i = 0; i < units.size();) {
      const std::string& original = units[i].original;
      x << "  <file";
      if (!original.empty()) x << " original=\"" << original << "\"";
      x << " source-language=\"" << source_language << "\" target-language=\"" << language
        << "\" datatype=\"plaintext\">\n    <header>\n      <tool tool-id=\"com.apple.dt.xcode\" "
           "tool-name=\"Xcode\" tool-version=\"15.0\" build-num=\"15A240d\"/>\n    </header>\n"
           "    <body>\n";
      for (; i < units.size() && units[i].original == original; ++i) {
        x << "      <trans-unit id=\"" << units[i].id << "\" xml:space=\"preserve\">\n"
          << "        <source>" << units[i].source << "</source>\n";
        // Only the source language's export has targets, copied from the source; any other
        // language looks untranslated until an import.
        if (language == source_language) {
          x << "        <target state=\"new\">" << units[i].source << "</target>\n";
        }
        if (!units[i].note.empty()) x << "        <note>" << units[i].note << "</note>\n";
        x << "      </trans-unit>\n";
      }
      x << "    </body>\n  </file>\n";
    }
  }
  x << "</xliff>\n";
  return x.str();
}

platform::RunResult FakeXcodebuild::Export(const std::vector<std::string>& args) {
  // Counted before the wait, so a held export already shows in export_runs.
  ++export_runs_;
  {
    std::unique_lock lock(mu_);
    started_ = true;
    cv_.notify_all();
    // Waiting gives up the mutex, which lets Release and calls proceed meanwhile. Without a hold
    // it passes straight through.
    cv_.wait(lock, [this] { return !hold_; });
  }
  // The edit happens after any hold ends and before the bundles are written, so the file changes
  // during the run.
  if (export_mode == ExportMode::kEditsProject && !edited_file.empty()) Append(edited_file, "\n");
  if (export_mode == ExportMode::kFailWithErrors) return Failed(failure_output);
  const std::string dir = ArgAfter(args, "-localizationPath");
  std::vector<std::string> languages;
  // The flag may be repeated, once per language, whereas ArgAfter would find only the first.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-exportLanguage") languages.push_back(args[i + 1]);
  }
  if (languages.empty()) languages.push_back(source_language);
  for (const std::string& language : languages) {
    const std::string bundle = dir + "/" + language + ".xcloc";
    WriteFile(bundle + "/contents.json", "{\n  \"developmentRegion\" : \"" + source_language +
                                             "\",\n  \"project\" : "
                                             "\"App.xcodeproj\",\n  \"targetLocale\" : \"" +
                                             language + "\",\n  \"version\" : \"1.0\"\n}");
    WriteFile(bundle + "/Localized Contents/" + language + ".xliff", ExportXliff(language));
  }
  return Ok("** EXPORT SUCCEEDED **\n");
}

platform::RunResult FakeXcodebuild::Import(const std::vector<std::string>& args) {
  ++import_runs_;
  const std::string bundle = ArgAfter(args, "-localizationPath");
  std::map<std::string, std::string> files;
  std::string xliff;
  std::error_code ec;
  // With the error code, a missing or unreadable bundle ends the loop instead of throwing.
  for (fs::recursive_directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string relative = fs::relative(it->path(), bundle).string();
    files[relative] = ReadFile(it->path().string());
    // If a bundle held several XLIFF files, the last one visited would be kept.
    if (relative.ends_with(".xliff")) xliff = files[relative];
  }
  // The language comes from the folder name: "out/de.xcloc" gives "de".
  const std::string language = fs::path(bundle).stem().string();
  {
    std::lock_guard lock(mu_);
    // Stored before the outcome is decided, so a failing import can be inspected as well.
    imported_bundle_ = files;
  }
  // What Xcode's import changes in the project: a new table, the project file, a catalog.
  std::string project = ArgAfter(args, "-project");
  if (project.empty()) project = ArgAfter(args, "-workspace");
  // A bare "App.xcodeproj" has no parent path; "." keeps the paths below relative instead of
  // starting at the root folder.
  const std::string root = fs::path(project).parent_path().empty()
                               ? std::string(".")
                               : fs::path(project).parent_path().string();
  WriteFile(root + "/" + language + ".lproj/Localizable.strings",
            "/* Imported */\n\"greeting\" = \"imported\";\n");
  if (fs::exists(project + "/project.pbxproj"))
    Append(project + "/project.pbxproj", "// imported\n");
  if (fs::exists(root + "/Localizable.xcstrings")) Append(root + "/Localizable.xcstrings", "\n");
  // The project files have changed by now, but the XLIFF is not stored, so later exports do not
  // show the failed import.
  if (import_mode == ImportMode::kChangesThenFails) return Failed(failure_output);
  std::lock_guard lock(mu_);
  imported_xliff_[language] = xliff;
  return Ok("** IMPORT SUCCEEDED **\n");
}

std::function<platform::RunResult(const std::string&, const std::string&,
                                  const std::vector<std::string>&)>
FakeXcrun::Runner() {
  return [this](const std::string& dir, const std::string& program,
                const std::vector<std::string>& args) {
    // The program name is left out of the record, and calls rejected below are recorded too.
    std::vector<std::string> call = {dir};
    call.insert(call.end(), args.begin(), args.end());
    {
      std::lock_guard lock(mu_);
      calls_.push_back(call);
    }
    if (program != "xcrun" || args.size() < 2 || args[0] != "xcstringstool" ||
        args[1] != "extract") {
      return Failed("unknown program " + program, 1);
    }
    if (fail) return Failed(failure_output, 1);
    const std::string out = ArgAfter(args, "--output-directory");
    for (const auto& [name, text] : tables) {
      if (name.ends_with(".utf16.strings")) {
        // The suffix ".utf16.strings" is 14 characters long, so "Localizable.utf16.strings" is
        // written as "Localizable.strings".
        WriteFile(out + "/" + name.substr(0, name.size() - 14) + ".strings", Utf16LE(text));
      } else {
        WriteFile(out + "/" + name, text);
      }
    }
    return Ok();
  };
}

std::vector<std::vector<std::string>> FakeXcrun::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace velkorin::testsupport
