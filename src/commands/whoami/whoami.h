// `whoami`: shows whom the stored or supplied access token belongs to.
#pragma once

#include <memory>
#include <string>

#include "api/client.h"
#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The `whoami` command: --json; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewWhoamiCommand();

/// Fetches the account through the run's service client and prints it as lines, or as one JSON
/// document with `json`. Nothing reaches standard output before the account has arrived; a
/// failure with `json` prints the error document there (as translate's).
clierror::Status RunWhoami(const RunContext& run, bool json, bool debug);

/// The account's lines: e-mail; organization and plan when named; the usage of a
/// subscription with a limit, or the pay-as-you-go price of any other plan type.
void OutputWhoamiHuman(const platform::IOStreams& io, const api::AccountResponse& account);
/// The account as JSON indented by two spaces, followed by a line end.
clierror::Status OutputWhoamiJSON(const platform::IOStreams& io,
                                  const api::AccountResponse& account);

/// A price with the fewest digits that read back as the same number, in exponent form below
/// 0.0001 and from one million up ("2e-05", "0.0015", "1e+06").
std::string FormatPricePerWord(double price);

}  // namespace velkorin::commands
