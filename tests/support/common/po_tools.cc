/*
 * Runs outside programs and hands back their outcome with the combined output; the msgfmt and
 * msgcat checks are thin calls of RunTool. LookUpInCatalog passes its queries to a Python script
 * through a JSON file in a temporary folder and reads the answers from the script's output.
 */
#include "tests/support/common/po_tools.h"

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "tests/support/common/files.h"

namespace velkorin::testsupport {

namespace {

// Reads a JSON list of [context or null, msgid, msgid_plural or null, count] and the catalog's
// path; prints the texts shown, as one JSON list.
constexpr const char* kLookupScript = R"py(
import gettext, json, sys
with open(sys.argv[1], "rb") as f:
    t = gettext.GNUTranslations(f)
out = []
for ctx, msgid, plural, n in json.load(open(sys.argv[2], encoding="utf-8")):
    if plural is None:
        out.append(t.pgettext(ctx, msgid) if ctx is not None else t.gettext(msgid))
    elif ctx is not None:
        out.append(t.npgettext(ctx, msgid, plural, n))
    else:
        out.append(t.ngettext(msgid, plural, n))
print(json.dumps(out))
)py";

}  // namespace

bool HaveGettextTools() {
  for (const char* tool : {"msgfmt", "msgcat", "msgmerge", "python3"}) {
    if (!platform::LookPath(tool)) return false;
  }
  return true;
}

ToolOutcome RunTool(const std::string& program, const std::vector<std::string>& args) {
  platform::Command cmd;
  cmd.program = program;
  cmd.args = args;
  cmd.output = platform::Command::Output::kCombined;
  platform::RunResult run = platform::Run(platform::Context::Background(), cmd);
  return ToolOutcome{.ok = run.status.has_value(), .output = std::move(run.output)};
}

ToolOutcome MsgfmtCheck(const std::string& po, const std::string& mo) {
  return RunTool("msgfmt", {"--check", "-o", mo, po});
}

// The merged catalog is thrown away, as only the outcome and the messages matter.
ToolOutcome Msgcat(const std::string& po) { return RunTool("msgcat", {"-o", "/dev/null", po}); }

std::optional<std::vector<std::string>> LookUpInCatalog(const std::string& mo,
                                                        const std::vector<CatalogQuery>& queries,
                                                        std::string* error) {
  nlohmann::json list = nlohmann::json::array();
  for (const CatalogQuery& q : queries) {
    // A missing context or plural is written as null, which the script reads as None. This keeps
    // "no context" apart from an empty one and picks the gettext function to call.
    list.push_back({q.context ? nlohmann::json(*q.context) : nlohmann::json(), q.msgid,
                    q.msgid_plural ? nlohmann::json(*q.msgid_plural) : nlohmann::json(), q.count});
  }
  // Must outlive the run below, since the script reads the queries from it.
  TempDir dir;
  const std::string input = dir.Write("queries.json", list.dump());
  ToolOutcome run = RunTool("python3", {"-c", kLookupScript, mo, input});
  // Without exceptions, output that is not JSON, such as a Python traceback, gives a discarded
  // value. That is no array, so it ends in the error branch with the raw output.
  nlohmann::json shown = nlohmann::json::parse(run.output, nullptr, /*allow_exceptions=*/false);
  // The size check ensures one text per query, so callers can match them by index.
  if (!run.ok || !shown.is_array() || shown.size() != queries.size()) {
    if (error != nullptr) *error = run.output;
    return std::nullopt;
  }
  std::vector<std::string> texts;
  for (const nlohmann::json& text : shown) texts.push_back(text.get<std::string>());
  return texts;
}

}  // namespace velkorin::testsupport
