/*
 * Runs a login by one of four roads, tried in a fixed order: environment token, token flag, token
 * prompt, browser. The first three meet in VerifyOnly and leave the credential store alone. The
 * browser road asks about an existing profile, lets BrowserAuthFlow and PollWithSpinner obtain a
 * token, and then saves, deletes and revokes in that order. The two RunLogin overloads differ only
 * in where the client comes from. Failures travel up as results, mostly with a translated prefix
 * naming the step that failed.
 */
#include "commands/login/login.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>

#include "auth/credentials.h"
#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"
#include "platform/strings.h"
#include "ui/spinner.h"

namespace velkorin::commands {

namespace {

using clierror::Fail;

// Flushed line by line, so that the verification code is visible before the long wait for the
// sign-in begins.
void Println(const platform::IOStreams& io, const std::string& text) {
  *io.out << text << '\n';
  io.out->flush();
}

clierror::Error Prefixed(std::string_view id, const clierror::Error& cause) {
  return clierror::Prefix(i18n::T(id), cause);
}

// An account without an organization name is shown with a dash, which keeps the message's
// parentheses from being empty.
void PrintTokenVerifySuccess(const platform::IOStreams& io, const std::string& email,
                             const std::string& organization) {
  Println(io, i18n::TWithData(
                  "login.token_success.with_org",
                  {{"Email", email}, {"Organization", organization.empty() ? "—" : organization}}));
}

// Roads 1 to 3 end here: the token is proved and shown, never written anywhere.
clierror::Status VerifyOnly(const platform::IOStreams& io, api::AuthClient& client,
                            const std::string& token, bool print_not_saved) {
  auto verified = client.VerifyToken(platform::Context::Background(), token);
  if (!verified) return Fail(Prefixed("login.error.verify_failed", verified.error()));
  PrintTokenVerifySuccess(io, verified->email, verified->organization.name);
  // Set for tokens that were flagged or typed, whose user may expect a saved profile; a token from
  // the environment needs no such notice.
  if (print_not_saved) {
    Println(io, i18n::T("login.token_success.not_saved"));
    Println(io, i18n::T("login.token_success.use_env_var"));
  }
  return {};
}

// Reads a token at a masked prompt and returns it trimmed, never empty. Each way of not getting
// one has its own error: a failed prompt, ended input, a cancellation, or blank text.
clierror::Result<std::string> PromptForToken(const RunContext& run) {
  auto answer = run.prompts.text_input(i18n::T("login.token.prompt") + ": ", {.masked = true});
  if (!answer) return Fail(answer.error());
  // Input that ended is no one's choice: the token is simply missing.
  if (answer->input_closed) return Fail(clierror::Plain(i18n::T("login.token.no_input")));
  if (answer->cancelled) return Fail(UserCancelledError("login.error.cancelled"));
  // Piped input often carries spaces or a line end; "  tok " becomes "tok", and a line of spaces
  // only becomes empty and is refused below.
  std::string token(platform::TrimSpace(answer->value));
  if (token.empty()) return Fail(clierror::Plain(i18n::T("login.token.empty")));
  return token;
}

// Returns "overwrite" or "cancel", the values attached to the two options. The caller compares
// these strings, so they must change together with it; the translated labels may change freely.
clierror::Result<std::string> PromptProfileConflict(const RunContext& run,
                                                    const std::string& name) {
  auto answer = run.prompts.single_select(
      {{i18n::T("login.profile_conflict.option_overwrite"), "overwrite"},
       {i18n::T("login.profile_conflict.option_cancel"), "cancel"}},
      {i18n::TWithData("login.profile_conflict.message", {{"ProfileName", name}})});
  if (!answer) return Fail(answer.error());
  // Input that ended is no one's choice: nobody was there to be asked, so say what stands in
  // the way and how to go on.
  if (answer->input_closed) {
    return Fail(clierror::New(
        i18n::TWithData("login.profile_conflict.no_terminal", {{"ProfileName", name}}),
        {clierror::WithSuggestion(i18n::T("login.profile_conflict.no_terminal.suggestion"))}));
  }
  // Leaving the question counts as choosing the cancel option, so the caller has one case to
  // handle for both.
  if (answer->cancelled) return std::string("cancel");
  return answer->value;
}

// One poll every interval until the sign-in ends, the limit passes or `ctx` ends.
clierror::Result<api::AuthPollResponse> PollUntilDone(const RunContext& run,
                                                      const LoginOptions& options,
                                                      const platform::Context& ctx,
                                                      api::AuthClient& client,
                                                      const std::string& poll_path) {
  platform::Clock& clock = run.clock();
  const auto start = clock.Now();
  const auto deadline = start + options.poll_limit;
  // The first poll comes one interval after the start, not at once. With an interval of 2 s and a
  // limit of 9 s the polls fall at 2, 4, 6 and 8 s, and the wait ends at 9 s.
  auto next_poll = start + options.poll_interval;
  auto cancelled = [] { return Fail(UserCancelledError("login.error.cancelled")); };
  for (;;) {
    auto now = clock.Now();
    // Sleeps to the next tick or the deadline, whichever is nearer, so the timeout isn't held back
    // to a full interval. A sleep that reports false is taken as cancellation.
    if (now < std::min(next_poll, deadline) &&
        !clock.Sleep(ctx, std::min(next_poll, deadline) - now)) {
      return cancelled();
    }
    // Checked apart from the sleep, which is skipped when a slow poll has already run past the
    // next tick.
    if (ctx.Done()) return cancelled();
    now = clock.Now();
    // Tested before polling, so no request starts at or after the deadline, even when a tick falls
    // exactly on it.
    if (now >= deadline) return Fail(clierror::Plain(i18n::T("login.error.timeout")));
    // A wake-up before the tick goes back to sleep for the remainder instead of polling early.
    if (now < next_poll) continue;
    // A poll that took longer than the interval skips the ticks it missed.
    while (next_poll <= now) next_poll += options.poll_interval;
    // The next tick was set before this call, so time spent here counts towards it. If the poll at
    // 2 s returns at 7 s, the next one goes out at once and the tick after that is 8 s, not 4 or
    // 6.
    auto reply = client.PollAuth(ctx, poll_path);
    if (!reply) {
      // A request cut short by the cancelled context also comes back as an error; it is reported
      // as the user's cancellation, not as a failed poll.
      if (ctx.Done()) return cancelled();
      return Fail(Prefixed("login.error.poll_failed", reply.error()));
    }
    // Besides complete and cancelled, any status leads to another round, so the deadline is what
    // bounds the wait.
    if (reply->status == api::kAuthPollComplete) return std::move(*reply);
    if (reply->status == api::kAuthPollCancelled) {
      return Fail(UserCancelledError("login.error.cancelled_by_user"));
    }
  }
}

// What the new token takes the place of: a profile's earlier token, revoked after the save.
struct ReplacedToken {
  // Names the profile in the progress message; the revocation itself uses only the token.
  std::string profile;
  std::string token;
};

// Signs in through the browser and settles which profile receives the token. Until the save, each
// early return leaves the stored profiles as they were.
clierror::Status RunBrowserLogin(const RunContext& run, const LoginOptions& options,
                                 api::AuthClient& client) {
  const platform::IOStreams& io = run.streams();
  const auth::StoreFactory& stores = run.seams.credentials;
  const std::string& name = options.profile;
  // Asked before the sign-in starts, so a user who declines to overwrite has caused no request to
  // the service.
  auto exists = auth::ProfileExists(stores, name);
  if (!exists) return Fail(Prefixed("login.error.check_profile_failed", exists.error()));
  if (*exists) {
    auto choice = PromptProfileConflict(run, name);
    if (!choice) return Fail(choice.error());
    if (*choice == "cancel") return Fail(UserCancelledError("login.cancelled"));
    if (*choice != "overwrite") return Fail(clierror::Plain("invalid choice: " + *choice));
  }

  auto signed_in = BrowserAuthFlow(run, options, client);
  if (!signed_in) return Fail(signed_in.error());

  // The account is known only now, after the sign-in. An empty name means that no stored profile
  // belongs to this user and organization.
  auto found = auth::FindProfileByUserAndOrg(stores, signed_in->email, signed_in->organization_id);
  if (!found) return Fail(Prefixed("login.error.check_profile_failed", found.error()));

  // Suppose "work" already holds this account. Without --profile the name is "default", so the
  // target moves to "work" and that profile is refreshed. With --profile personal the target stays
  // "personal", and "work" is deleted once the new one is saved.
  std::string target = name;
  bool rename = false;
  std::vector<ReplacedToken> replaced;
  // When the account's profile is the requested one, this is skipped and the overwrite case below
  // records its token, so it isn't listed twice.
  if (!found->empty() && *found != name) {
    // The old token has to be read before the save and the delete, which take it out of the store.
    auto old = auth::GetProfile(stores, *found);
    if (!old) return Fail(Prefixed("login.error.get_profile_failed", old.error()));
    replaced.push_back({*found, old->auth_token});
    if (options.profile_given) {
      rename = true;
    } else {
      target = *found;
    }
  }
  // The profile the save overwrites loses its token too.
  if (target == name && *exists) {
    auto current = auth::GetProfile(stores, target);
    if (!current) return Fail(Prefixed("login.error.get_profile_failed", current.error()));
    replaced.push_back({target, current->auth_token});
  }

  // The new token is stored before anything is deleted or revoked: a failed save leaves the
  // user with the credentials they had.
  auth::ProfileCredentials profile{signed_in->token, signed_in->organization_id,
                                   signed_in->organization_name, signed_in->email};
  // The last argument makes the saved profile the selected one.
  if (auto saved = auth::SaveProfile(stores, target, &profile, true); !saved) {
    return Fail(Prefixed("login.error.save_failed", saved.error()));
  }
  if (rename) {
    // Comes after the save, so the account is never without a stored token. A failure here returns
    // before any revocation.
    if (auto deleted = auth::DeleteProfile(stores, *found); !deleted) {
      return Fail(Prefixed("login.error.delete_profile_failed", deleted.error()));
    }
    Println(io, i18n::TWithData("login.profile_renamed",
                                {{"OldProfile", *found}, {"NewProfile", target}}));
  } else if (target != name) {
    Println(io, i18n::TWithData("login.profile_refreshed", {{"ProfileName", target}}));
  }

  // Each old token is revoked with itself as the bearer: the selected profile's token may
  // belong to another account, or there may be none.
  std::set<std::string> revoked;
  for (const ReplacedToken& old : replaced) {
    // Three kinds are passed over: an empty token, one equal to the token just saved, whose
    // revocation would undo this login, and one already handled because two profiles shared it.
    // The insert reports false for the last kind.
    if (old.token.empty() || old.token == signed_in->token || !revoked.insert(old.token).second) {
      continue;
    }
    Println(io, i18n::TWithData("login.revoking_old_token", {{"ProfileName", old.profile}}));
    // Only a warning: the new token is already stored, so the login has succeeded whatever becomes
    // of the old one.
    if (!client.RevokeOwnToken(platform::Context::Background(), old.token)) {
      Println(io, i18n::T("login.revoke_warning"));
    }
  }

  Println(io, i18n::TWithData(
                  "login.success.with_org",
                  {{"Email", signed_in->email}, {"Organization", signed_in->organization_name}}));
  Println(io, i18n::TWithData("login.success.profile_saved", {{"ProfileName", target}}));
  Println(io, "");
  Println(io, i18n::T("login.success.init_hint"));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewLoginCommand() {
  cli::CommandSpec def;
  def.use = "login";
  def.short_help = i18n::T("command.login.short");
  def.long_help = i18n::T("command.login.long");
  def.example = i18n::T("command.login.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    LoginOptions options;
    options.use_token = cmd.GetBool("use-token").value_or(false);
    options.token = cmd.GetString("token").value_or("");
    options.profile = cmd.GetString("profile").value_or("");
    // Kept apart from the name, because an explicit --profile default renames the account's other
    // profile, while leaving the flag out refreshes that profile in place.
    options.profile_given = cmd.Changed("profile");
    options.org = cmd.GetString("org").value_or("");
    options.debug = ReadDebugFlag(cmd);
    if (options.profile.empty()) options.profile = "default";
    return WithCommandRun(cmd, [&](RunContext& run) { return RunLogin(run, options); });
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cli::FlagSet& flags = cmd->Flags();
  flags.Bool("use-token", '\0', false, i18n::T("command.login.flag.use_token"));
  flags.String("token", '\0', "", i18n::T("command.login.flag.token"));
  flags.String("profile", '\0', "", i18n::T("command.login.flag.profile"));
  flags.String("org", '\0', "", i18n::T("command.login.flag.org"));
  return cmd;
}

clierror::Status RunLogin(const RunContext& run, const LoginOptions& options) {
  // The local shared pointer keeps the client alive for the whole run, as the overload below takes
  // only a reference.
  std::shared_ptr<api::APIClient> client = run.seams.client(run, options.debug);
  return RunLogin(run, options, *client);
}

// The order of the checks is the precedence: the environment beats --token, which beats
// --use-token, and the browser is used when none is set. Options of a road not taken are ignored.
clierror::Status RunLogin(const RunContext& run, const LoginOptions& options,
                          api::AuthClient& client) {
  const platform::IOStreams& io = run.streams();
  const char* env = std::getenv(std::string(auth::kAuthTokenEnv).c_str());
  // A variable that is set but empty counts as unset and lets the flags decide.
  if (env != nullptr && *env != '\0') {
    Println(io, i18n::T("login.env_token.warning"));
    Println(io, i18n::T("login.env_token.override_notice"));
    return VerifyOnly(io, client, env, /*print_not_saved=*/false);
  }
  // This warning goes to the error stream, apart from the notices on standard output, so it stays
  // visible when the output is redirected.
  if (!options.token.empty()) {
    *io.err << i18n::TWithData("login.token_flag.insecure_warning",
                               {{"EnvVar", std::string(auth::kAuthTokenEnv)}})
            << '\n';
    io.err->flush();
    Println(io, i18n::T("login.token_flag.automation_only"));
    Println(io, i18n::T("login.token_flag.use_browser_for_profile"));
    return VerifyOnly(io, client, options.token, /*print_not_saved=*/true);
  }
  if (options.use_token) {
    Println(io, i18n::T("login.manual_token.automation_only"));
    Println(io, i18n::T("login.manual_token.use_browser_for_profile"));
    auto token = PromptForToken(run);
    if (!token) return Fail(token.error());
    return VerifyOnly(io, client, *token, /*print_not_saved=*/true);
  }
  return RunBrowserLogin(run, options, client);
}

// Gets a token without touching the credential store, so a failure at any step leaves nothing to
// clean up there.
clierror::Result<SignInResult> BrowserAuthFlow(const RunContext& run, const LoginOptions& options,
                                               api::AuthClient& client) {
  const platform::IOStreams& io = run.streams();
  auto started = client.InitAuth(platform::Context::Background(), options.org);
  if (!started) return Fail(Prefixed("login.error.init_failed", started.error()));
  Println(io,
          i18n::TWithData("login.browser.verification_code",
                          {{"Code", started->verification_code}, {"URL", started->browser_url}}));
  Println(io, i18n::T("login.browser.opening"));
  // Not fatal: the address was printed above, so the user can open it by hand while polling goes
  // on. A refused address takes the same path as a browser that fails to start.
  if (!OpenBrowser(run, started->browser_url)) Println(io, i18n::T("login.browser.open_failed"));

  auto reply = PollWithSpinner(run, options, client, started->poll_url);
  if (!reply) return Fail(reply.error());
  SignInResult result;
  result.token = reply->auth_token;
  result.email = reply->email;
  // Without an organization both fields stay empty, and the later search for an existing profile
  // uses the empty id.
  if (reply->organization) {
    result.organization_name = reply->organization->name;
    result.organization_id = reply->organization->id;
  }
  return result;
}

clierror::Result<api::AuthPollResponse> PollWithSpinner(const RunContext& run,
                                                        const LoginOptions& options,
                                                        api::AuthClient& client,
                                                        const std::string& poll_path) {
  const platform::IOStreams& io = run.streams();
  platform::Context poll_ctx = platform::Context::Background().WithCancel();
  // A placeholder, since the result needs a value before either branch assigns the real one.
  clierror::Result<api::AuthPollResponse> result = Fail(clierror::Plain(""));
  if (!run.prompts.interactive()) {
    result = PollUntilDone(run, options, poll_ctx, client, poll_path);
  } else {
    // The spinner's quit callback holds its own copy of the context; cancelling through it ends
    // the sleep or request in progress, and the polling returns.
    ui::SpinnerTask spinner(io, ui::NewSpinner(i18n::T("login.browser.waiting")),
                            [poll_ctx] { poll_ctx.Cancel(); });
    result = PollUntilDone(run, options, poll_ctx, client, poll_path);
    (void)spinner.Stop();
    // A sign-in that completed before the key press stands.
    if (!result && spinner.UserQuit()) {
      poll_ctx.Cancel();
      // Needs a fresh context, because the polling one is already cancelled and would stop this
      // request too. The timeout keeps an unreachable service from holding the user up, and the
      // reply is ignored because the run ends as cancelled either way.
      platform::Context cancel_ctx = platform::Context::Background().WithTimeout(
          std::chrono::duration_cast<platform::Context::Clock::duration>(options.cancel_timeout));
      (void)client.CancelAuth(cancel_ctx, poll_path);
      return Fail(UserCancelledError("login.error.cancelled"));
    }
  }
  poll_ctx.Cancel();
  if (!result) return Fail(result.error());
  Println(io, i18n::T("login.browser.success"));
  return result;
}

bool IsAllowedBrowserURL(std::string_view address) {
  auto parsed = api::ParseURLSchemeHost(address);
  // Rejects what can't be parsed and what has no host, such as a scheme followed by nothing.
  if (!parsed || parsed->host.empty()) return false;
  if (parsed->scheme == "https") return true;
  // The host is compared whole, so a longer name that merely begins with "localhost" doesn't
  // match.
  return parsed->scheme == "http" &&
         (parsed->host == "localhost" || parsed->host == "127.0.0.1" || parsed->host == "::1");
}

clierror::Status OpenBrowser(const RunContext& run, const std::string& address) {
  if (!IsAllowedBrowserURL(address)) {
    return Fail(clierror::Plain("refusing to open non-HTTPS/non-local URL: " + address));
  }
  return run.seams.start_browser(address);
}

}  // namespace velkorin::commands
