/*
 * Asks the service for the account behind the access token and prints it as lines or as one JSON
 * document. The command's handler reads its flags and passes them with the run to RunWhoami, which
 * fetches the account and then chooses one of the two output functions. Both write to the run's
 * output stream, and neither is called when the request fails. In that case the error gets a
 * heading, and a hint when no credentials are stored, before it is returned.
 */
#include "commands/whoami/whoami.h"

#include <charconv>
#include <ostream>

#include "auth/credentials.h"
#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "commands/translate/output.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

namespace {

void Println(const platform::IOStreams& io, const std::string& text) { *io.out << text << '\n'; }

}  // namespace

std::unique_ptr<cli::Command> NewWhoamiCommand() {
  cli::CommandSpec def;
  def.use = "whoami";
  def.short_help = i18n::T("command.whoami.short");
  def.long_help = i18n::T("command.whoami.long");
  def.example = i18n::T("command.whoami.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    const bool json = cmd.GetBool("json").value_or(false);
    const bool debug = ReadDebugFlag(cmd);
    return WithCommandRun(cmd, [&](RunContext& run) { return RunWhoami(run, json, debug); });
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().Bool("json", '\0', false, i18n::T("command.whoami.flag.json"));
  return cmd;
}

// Writes the number in exponent form first, because the exponent decides which form is kept.
// 0.00015 becomes "1.5e-04"; its exponent -4 is within -4 to 5, so the fixed form "0.00015" is
// returned. 1e6 has the exponent 6 and stays "1e+06".
std::string FormatPricePerWord(double price) {
  char sci[64];
  auto [sci_end, sci_err] =
      std::to_chars(sci, sci + sizeof sci, price, std::chars_format::scientific);
  if (sci_err != std::errc()) return "0";
  std::string_view scientific(sci, static_cast<size_t>(sci_end - sci));
  size_t e = scientific.find('e');
  if (e == std::string_view::npos) return std::string(scientific);  // inf, nan
  int exponent = 0;
  // std::from_chars takes a minus sign but no plus sign, so the plus is stepped over: "e+06" is
  // read from "06", "e-05" from "-05".
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent);
  if (price == 0 || (exponent >= -4 && exponent < 6)) {
    char fixed[64];
    auto [fixed_end, fixed_err] =
        std::to_chars(fixed, fixed + sizeof fixed, price, std::chars_format::fixed);
    if (fixed_err == std::errc()) return std::string(fixed, fixed_end);
  }
  return std::string(scientific);
}

void OutputWhoamiHuman(const platform::IOStreams& io, const api::AccountResponse& account) {
  Println(io, i18n::TWithData("whoami.output.email", {{"Email", account.email}}));
  if (!account.organization.name.empty()) {
    Println(io, i18n::TWithData("whoami.output.organization",
                                {{"Organization", account.organization.name}}));
  }
  // Without a plan name there is no usage line either, even if the account reports usage.
  if (account.plan.name.empty()) return;
  Println(io, i18n::TWithData("whoami.output.plan", {{"PlanName", account.plan.name}}));
  if (account.plan.type == "subscription") {
    if (account.usage.limit > 0) {
      Println(io, i18n::TWithData("whoami.output.usage.subscription",
                                  {{"Current", std::to_string(account.usage.current)},
                                   {"Limit", std::to_string(account.usage.limit)}}));
    }
    // A subscription ends here with or without a limit, so it does not reach the price line below.
    return;
  }
  Println(io, i18n::TWithData("whoami.output.usage.payg",
                              {{"PricePerWord", FormatPricePerWord(account.plan.price_per_word)},
                               {"Currency", account.plan.currency}}));
}

clierror::Status OutputWhoamiJSON(const platform::IOStreams& io,
                                  const api::AccountResponse& account) {
  *io.out << api::ToJSON(account, 2) << '\n';
  // Pushes out buffered text first, so that a write error shows in the stream's state before it is
  // tested.
  io.out->flush();
  if (!*io.out) return clierror::Fail(clierror::Plain("failed to write the JSON document"));
  return {};
}

clierror::Status RunWhoami(const RunContext& run, bool json, bool debug) {
  const platform::IOStreams& io = run.streams();
  auto client = run.seams.client(run, debug);
  auto account = client->GetAccount(platform::Context::Background());
  if (!account) {
    clierror::Error failed =
        clierror::Prefix(i18n::T("whoami.error.get_account_failed"), account.error());
    // Nothing stored: the way to sign in, in the user's language.
    if (account.error().Is(auth::ErrCredentialsNotFound())) {
      // Added before the JSON document is printed, so the hint appears there and in the returned
      // error alike.
      failed = clierror::WithFix(failed, i18n::T("error.credentials.notfound.suggestion"));
    }
    // A script reading --json gets one document whatever happened: the error's.
    if (json) PrintTranslateJSONError(run, failed);
    // The failure is returned even after the error document was printed, so the caller still
    // learns of it.
    return clierror::Fail(failed);
  }
  if (json) return OutputWhoamiJSON(io, *account);
  OutputWhoamiHuman(io, *account);
  return {};
}

}  // namespace velkorin::commands
