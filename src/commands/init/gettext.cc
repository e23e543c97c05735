/*
 * Offers to run mix's gettext tasks during `init` and returns the catalogs found afterwards.
 * MaybePromptInitMixGettext leads: it asks, has EnsureMixDepsInstalled look after the
 * dependencies, runs the gettext tasks, and only then asks the Phoenix detector again. That order
 * matters, since detection before the tasks cannot see catalogs they create. An empty optional
 * means "go on with the paths you have", while an error ends the caller's work.
 */
#include "commands/init/gettext.h"

#include <re2/re2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/shared/mix.h"
#include "commands/shared/run_support.h"
#include "frameworks/registry.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

namespace {

using clierror::Fail;
namespace fs = std::filesystem;

// A dependency folder named in mix.exs; the name holds no double quote, "#" or backslash.
const RE2& PhoenixDepsPathPattern() {
  // A value with "#" or a backslash fails to match as a whole, since the closing quote must follow
  // the permitted characters. Interpolated or escaped paths thus fall back to "deps" instead of
  // being read wrongly. The pattern is compiled once, on first use.
  static const RE2 pattern(R"re(deps_path:\s*"([^"#\\]+)")re");
  return pattern;
}

// The answer of a gettext prompt: "run", "skip" (Esc), or the cancellation of `init` for
// Ctrl+C and the end of the input.
clierror::Result<ui::PromptResult<std::string>> AskRunOrSkip(const RunContext& run,
                                                             std::string_view title_id,
                                                             std::string_view run_id,
                                                             std::string_view skip_id) {
  auto answer = run.prompts.single_select({{i18n::T(run_id), "run"}, {i18n::T(skip_id), "skip"}},
                                          {i18n::T(title_id)});
  if (!answer) return Fail(answer.error());
  // Turning these two into an error here leaves callers with Esc as the one cancellation they must
  // decide on.
  if (answer->input_closed || answer->interrupted)
    return Fail(UserCancelledError("init.cancelled"));
  return answer;
}

}  // namespace

std::string PhoenixDepsPath(const std::string& root) {
  // mix itself lets the environment override the project's setting.
  const char* env = std::getenv("MIX_DEPS_PATH");
  std::string folder = env != nullptr && *env != '\0' ? env : "";
  if (folder.empty()) {
    // A mix.exs that cannot be opened is no error; `folder` stays empty and becomes "deps" below.
    std::ifstream in(fs::path(root) / "mix.exs", std::ios::binary);
    std::string group;
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      if (RE2::PartialMatch(text.str(), PhoenixDepsPathPattern(), &group) && !group.empty()) {
        folder = group;
      }
    }
  }
  if (folder.empty()) folder = "deps";
  fs::path path(folder);
  // The joined path is not normalized: root "/p" and "../shared/deps" give "/p/../shared/deps".
  return path.is_absolute() ? path.string() : (fs::path(root) / path).string();
}

bool PhoenixHasMixDepsInstalled(const std::string& root) {
  std::error_code ec;
  // The error_code form reports a missing or unreadable folder through `ec` instead of throwing;
  // an empty folder gives an iterator equal to the end.
  fs::directory_iterator it(PhoenixDepsPath(root), ec);
  return !ec && it != fs::directory_iterator();
}

clierror::Status RunMixDepsGet(const MixRunner& mix, const platform::Context& ctx) {
  platform::RunResult r = mix.run(ctx, {"deps.get"});
  if (r.status) return {};
  const clierror::Error& cause = r.status.error();
  return Fail(clierror::WithDetail(
      i18n::T("init.gettext.deps.error.run_failed") + ": " + cause.Text() + "\n" + r.output,
      nullptr, cause));
}

clierror::Status RunMixDepsGetWithSpinner(const RunContext& run) {
  return RunToolWithSpinner(
      run, "init.gettext.deps.running", "init.gettext.deps.cancelled",
      [&mix = run.seams.mix](const platform::Context& ctx) { return RunMixDepsGet(mix, ctx); });
}

clierror::Status EnsureMixDepsInstalled(const RunContext& run, const std::string& root) {
  if (PhoenixHasMixDepsInstalled(root)) return {};
  auto answer =
      AskRunOrSkip(run, "init.gettext.deps.prompt.title", "init.gettext.deps.prompt.option_1",
                   "init.gettext.deps.prompt.option_2");
  if (!answer) return Fail(answer.error());
  // Esc cancels here, unlike at the first gettext question, because the user has already chosen to
  // run the tasks and they cannot go on without dependencies.
  if (answer->cancelled) return Fail(UserCancelledError("init.cancelled"));
  if (answer->value == "run") return RunMixDepsGetWithSpinner(run);
  return Fail(clierror::Plain(i18n::T("init.gettext.deps.abort")));
}

clierror::Result<std::optional<std::vector<std::string>>> MaybePromptInitMixGettext(
    const RunContext& run, const std::string& root, const std::string& framework) {
  using Paths = std::optional<std::vector<std::string>>;
  // These checks come before the question, so it is not put to a user for whom "run" could not
  // work.
  if (framework != "phoenix" || !run.prompts.interactive() || !run.seams.mix.look_path()) {
    return Paths();
  }
  auto answer = AskRunOrSkip(run, "init.gettext.prompt.title", "init.gettext.prompt.option_1",
                             "init.gettext.prompt.option_2");
  if (!answer) return Fail(answer.error());
  if (answer->cancelled || answer->value != "run") return Paths();
  // The mix runs use a copy of the run that carries a background context in place of the earlier
  // one.
  RunContext fresh = run.WithContext(platform::Context::Background());
  if (auto deps = EnsureMixDepsInstalled(fresh, root); !deps) return Fail(deps.error());
  if (auto ran = RunMixGettextWithSpinner(fresh); !ran) return Fail(ran.error());
  auto detector = frameworks::DetectorFor("phoenix");
  if (detector == nullptr) return Paths();
  auto detected = detector->Detect(root);
  // A failed or empty detection gives no paths rather than an error, so the caller keeps its
  // earlier candidates.
  if (!detected || detected->default_paths.empty()) return Paths();
  return Paths(detected->default_paths);
}

}  // namespace velkorin::commands
