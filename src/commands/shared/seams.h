// What tests replace in a run: the factories and runners a command reaches through its
// RunContext instead of process-wide variables. Each member holds the production default from
// the start; a test sets the members it fakes on its own RunContext.
#pragma once

namespace velkorin::commands {

/// The replaceable parts of one run.
struct RunSeams {};

}  // namespace velkorin::commands
