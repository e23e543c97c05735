// What tests replace in a run: the factories and runners a command reaches through its
// RunContext instead of process-wide variables. Each member holds the production default from
// the start; a test sets the members it fakes on its own RunContext.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/registry.h"

namespace velkorin::commands {

/// Makes a fresh adapter for a framework name, working with the services of the run.
using AdapterFactory =
    std::function<clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>>(
        std::string_view framework, const frameworks::AdapterServices& services)>;

/// The replaceable parts of one run.
struct RunSeams {
  /// The adapters of the scan, the earlier-results step and status (default: the framework
  /// registry).
  AdapterFactory adapters = &frameworks::GetAdapter;
};

}  // namespace velkorin::commands
