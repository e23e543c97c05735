/*
 * Lists the stored profiles and switches the selected one, both through the credential store that
 * the run context supplies. The command builders set up argument rules and callbacks, and
 * WithCommandRun provides the RunContext that RunProfileList and RunProfileUse work on. Listing
 * only reads; switching checks that the profile exists, stores the selection and then reads the
 * profile back for its message. Errors are returned with a translated prefix rather than printed
 * here.
 */
#include "commands/profile/profile.h"

#include <fmt/format.h>

#include <ostream>

#include "auth/credentials.h"
#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewProfileCommand() {
  cli::CommandSpec def;
  def.use = "profile";
  def.short_help = i18n::T("command.profile.short");
  def.long_help = i18n::T("command.profile.long");
  def.example = i18n::T("command.profile.examples");
  def.args = cli::NoArgs();
  // The parent has no action of its own; the work is done by the two subcommands added below.
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) { return cmd.Help(); };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->AddCommand(NewProfileListCommand());
  cmd->AddCommand(NewProfileUseCommand());
  return cmd;
}

std::unique_ptr<cli::Command> NewProfileListCommand() {
  cli::CommandSpec def;
  def.use = "list";
  def.short_help = i18n::T("command.profile.list.short");
  def.long_help = i18n::T("command.profile.list.long");
  def.example = i18n::T("command.profile.list.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    // Nothing is captured, because listing takes no input beyond the run itself.
    return WithCommandRun(cmd, [](RunContext& run) { return RunProfileList(run); });
  };
  return std::make_unique<cli::Command>(std::move(def));
}

std::unique_ptr<cli::Command> NewProfileUseCommand() {
  cli::CommandSpec def;
  def.use = "use <profile-name>";
  def.short_help = i18n::T("command.profile.use.short");
  def.long_help = i18n::T("command.profile.use.long");
  def.example = i18n::T("command.profile.use.examples");
  // The callback indexes args[0] without a check and relies on this rule; loosening it would need
  // a length test there.
  def.args = cli::ExactArgs(1);
  def.run = [](cli::Command& cmd, const std::vector<std::string>& args) {
    // `args` is captured by reference and stays valid as long as the outer callback is running.
    return WithCommandRun(cmd, [&](RunContext& run) { return RunProfileUse(run, args[0]); });
  };
  return std::make_unique<cli::Command>(std::move(def));
}

clierror::Status RunProfileList(const RunContext& run) {
  const platform::IOStreams& io = run.streams();
  auto record = auth::LoadCredentials(run.seams.credentials);
  // A missing record is let through and handled below as an empty list. Other errors stop here, so
  // that a locked store isn't reported as having no profiles.
  if (!record && !record.error().Is(auth::ErrCredentialsNotFound())) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("profile.error.load_credentials_failed"), record.error()));
  }
  // The order of the test matters: the record may be read only once it is known to be there.
  if (!record || record->profiles.empty()) {
    *io.out << i18n::T("profile.list.no_profiles") << '\n';
    return {};
  }
  // std::map keeps the names in byte order.
  for (const auto& [name, profile] : record->profiles) {
    // Both markers are one character wide, which keeps the names aligned. If the selection is
    // empty or names no stored profile, no line gets the star.
    const char* marker = name == record->selected_profile ? "*" : " ";
    if (profile.organization_name.empty()) {
      *io.out << fmt::format("{} {} ({})\n", marker, name, profile.email);
    } else {
      *io.out << fmt::format("{} {} ({} - {})\n", marker, name, profile.email,
                             profile.organization_name);
    }
  }
  return {};
}

clierror::Status RunProfileUse(const RunContext& run, const std::string& name) {
  const platform::IOStreams& io = run.streams();
  const auth::StoreFactory& stores = run.seams.credentials;
  auto exists = auth::ProfileExists(stores, name);
  // This is a failure of the check itself; a profile that simply isn't there arrives as a
  // successful `false` and is handled next.
  if (!exists) {
    return clierror::Fail(clierror::Prefix(i18n::T("profile.error.check_failed"), exists.error()));
  }
  if (!*exists) {
    // What the user may pick instead; a record that cannot be read lists nothing.
    std::vector<std::string> names;
    // A failed read here is ignored, so the user still gets the "not found" error, just with no
    // names to suggest.
    if (auto record = auth::LoadCredentials(stores)) {
      for (const auto& [stored, profile] : record->profiles) names.push_back(stored);
    }
    return clierror::Fail(ProfileNotFoundError("profile.error.not_found", name, names));
  }
  // Reached only for a name found in the store, so an unknown one leaves the selection as it was.
  // Selecting the current profile again takes the same path and succeeds.
  if (auto set = auth::SetSelectedProfile(stores, name); !set) {
    return clierror::Fail(clierror::Prefix(i18n::T("profile.error.set_failed"), set.error()));
  }
  // The existence check gave only a yes or no, so the email and organization for the message are
  // read now. The selection is already stored at this point; an error from here on doesn't undo
  // it.
  auto profile = auth::GetProfile(stores, name);
  if (!profile) {
    return clierror::Fail(clierror::Prefix(i18n::T("profile.error.get_failed"), profile.error()));
  }
  // Two separate messages are used, so a translation never has to deal with an empty organization.
  if (profile->organization_name.empty()) {
    *io.out << i18n::TWithData("profile.use.success_no_org",
                               {{"ProfileName", name}, {"Email", profile->email}})
            << '\n';
  } else {
    *io.out << i18n::TWithData("profile.use.success",
                               {{"ProfileName", name},
                                {"Email", profile->email},
                                {"Organization", profile->organization_name}})
            << '\n';
  }
  return {};
}

}  // namespace velkorin::commands
