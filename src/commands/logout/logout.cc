/*
 * Signs the user out in a fixed order: choose the profiles, revoke their tokens, then delete the
 * local credentials. The command's callback turns the flags into LogoutOptions and hands them to
 * RunLogout, which loads the stored record and lets ResolveLogoutProfiles pick the names. The
 * tokens come from that loaded copy, while deletion goes through the store. A failed revocation
 * only prints a warning, so the service being unreachable doesn't keep credentials on the machine;
 * failures to load, choose or delete end the run with an error.
 */
#include "commands/logout/logout.h"

#include <cstdlib>
#include <ostream>

#include "auth/credentials.h"
#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewLogoutCommand() {
  cli::CommandSpec def;
  def.use = "logout";
  def.short_help = i18n::T("command.logout.short");
  def.long_help = i18n::T("command.logout.long");
  def.example = i18n::T("command.logout.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    LogoutOptions options;
    options.profile = cmd.GetString("profile").value_or("");
    options.all = cmd.GetBool("all").value_or(false);
    options.debug = ReadDebugFlag(cmd);
    // The inner callback holds `options` by reference, so it has to run before this lambda
    // returns.
    return WithCommandRun(cmd, [&](RunContext& run) { return RunLogout(run, options); });
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().String("profile", 'p', "", i18n::T("command.logout.flag.profile"));
  cmd->Flags().Bool("all", '\0', false, i18n::T("command.logout.flag.all"));
  // ResolveLogoutProfiles ignores the name once `all` is set, so without this rule `--profile a
  // --all` would sign out of every profile.
  cmd->MarkFlagsMutuallyExclusive({"profile", "all"});
  return cmd;
}

// The name is tried first, then the selected profile, then a sole stored profile. An empty list is
// a success that means nothing is stored; an error means the user has to choose differently.
clierror::Result<std::vector<std::string>> ResolveLogoutProfiles(const auth::Credentials& record,
                                                                 const std::string& name,
                                                                 bool all) {
  std::vector<std::string> names;
  if (all) {
    // std::map keeps byte order; the selected profile goes last, so the token that later
    // commands would use stays valid the longest.
    for (const auto& [profile_name, profile] : record.profiles) {
      // With a, b and c stored and b selected, this loop gives a, c and the step below adds b.
      if (profile_name != record.selected_profile) names.push_back(profile_name);
    }
    // The selection can name a profile that is no longer stored; it is then left out, so the
    // result holds stored names only.
    if (!record.selected_profile.empty() && record.profiles.contains(record.selected_profile)) {
      names.push_back(record.selected_profile);
    }
    return names;
  }
  std::string use = name;
  if (use.empty()) use = record.selected_profile;
  // With just one profile stored there is nothing to confuse it with, so a missing selection is no
  // error. With two or more, the choice is left to the user.
  if (use.empty() && record.profiles.size() == 1) use = record.profiles.begin()->first;
  if (use.empty()) {
    if (record.profiles.empty()) return names;
    return clierror::Fail(clierror::Plain(i18n::T("logout.error.no_profile_selected")));
  }
  // This also catches a selection that points at a missing profile, not just a mistyped --profile.
  // A name given while the record is empty ends here too, as an error rather than as "not logged
  // in".
  if (!record.profiles.contains(use)) {
    std::vector<std::string> stored;
    for (const auto& [profile_name, profile] : record.profiles) stored.push_back(profile_name);
    return clierror::Fail(ProfileNotFoundError("logout.error.profile_not_found", use, stored));
  }
  names.push_back(use);
  return names;
}

namespace {

void Println(const platform::IOStreams& io, const std::string& text) { *io.out << text << '\n'; }

// The profile's token is passed to the revoker for this one request; it is never put where
// other requests or child processes could pick it up.
void RevokeOneProfileToken(const platform::IOStreams& io, const LogoutTokenRevoker& revoker,
                           const auth::Credentials& record, const std::string& name) {
  // A profile without a token has nothing to revoke and is passed over without output; the caller
  // still deletes it.
  auto it = record.profiles.find(name);
  if (it == record.profiles.end() || it->second.auth_token.empty()) return;
  Println(io, i18n::TWithData("logout.revoking_token", {{"ProfileName", name}}));
  auto revoked = revoker(platform::Context::Background(), it->second.auth_token);
  // The failure goes no further than this warning, so the caller's loop moves on to the next
  // profile and then to deletion.
  if (!revoked) {
    Println(io, i18n::TWithData("logout.warn.revoke_failed",
                                {{"ProfileName", name}, {"Error", revoked.error().Text()}}));
  }
}

}  // namespace

clierror::Status RunLogout(const RunContext& run, const LogoutOptions& options) {
  const platform::IOStreams& io = run.streams();
  const auth::StoreFactory& stores = run.seams.credentials;
  // The temporary string lasts until the end of this statement, long enough for the lookup; the
  // returned pointer refers to the environment, not to that string.
  const char* env = std::getenv(std::string(auth::kAuthTokenEnv).c_str());
  // A variable that is set but empty counts as unset. With a value in it the run stops before the
  // store is touched, so stored profiles are neither revoked nor deleted, even with --all.
  if (env != nullptr && *env != '\0') {
    Println(io, i18n::T("logout.not_logged_in"));
    Println(io, i18n::T("logout.using_env_token"));
    return {};
  }
  auto record = auth::LoadCredentials(stores);
  if (!record) {
    // Having no record is the state logout aims for, so it succeeds; another load error is
    // reported, since the stored credentials may still be there.
    if (record.error().Is(auth::ErrCredentialsNotFound())) {
      Println(io, i18n::T("logout.not_logged_in"));
      return {};
    }
    return clierror::Fail(clierror::Prefix(i18n::T("logout.error.load_failed"), record.error()));
  }
  auto names = ResolveLogoutProfiles(*record, options.profile, options.all);
  if (!names) return clierror::Fail(names.error());
  if (names->empty()) {
    Println(io, i18n::T("logout.not_logged_in"));
    return {};
  }

  // An empty revoker skips revocation altogether, and the local deletion below still takes place.
  if (LogoutTokenRevoker revoker = run.seams.token_revoker(run, options.debug)) {
    for (const std::string& name : *names) RevokeOneProfileToken(io, revoker, *record, name);
  }

  // Here the whole record is removed in one step, whatever names were resolved; the names served
  // only for the revocations.
  if (options.all) {
    if (auto deleted = auth::DeleteCredentials(stores); !deleted) {
      return clierror::Fail(
          clierror::Prefix(i18n::T("logout.error.delete_failed"), deleted.error()));
    }
    Println(io, i18n::T("logout.success.all"));
    return {};
  }
  // Without `all` the resolver returns one name or none, and none has already returned above, so
  // front() is valid.
  const std::string& name = names->front();
  if (auto deleted = auth::DeleteProfile(stores, name); !deleted) {
    return clierror::Fail(clierror::Prefix(i18n::T("logout.error.delete_failed"), deleted.error()));
  }
  Println(io, i18n::TWithData("logout.success.profile", {{"ProfileName", name}}));
  // Deleting a profile can change the selection, so the record is read again: removing the
  // selected `work` beside `home` reports `home`. A failed read is passed over silently, because
  // the logout itself has succeeded.
  if (auto after = auth::LoadCredentials(stores);
      after && !after->profiles.empty() && !after->selected_profile.empty()) {
    Println(io, i18n::TWithData("logout.info.active_profile",
                                {{"ProfileName", after->selected_profile}}));
  }
  return {};
}

}  // namespace velkorin::commands
