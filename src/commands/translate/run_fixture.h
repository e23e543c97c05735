// The fixture of whole translate runs in process: an empty temporary project as the working
// folder with a private per-user environment, and `translate --yes --force` against the fake
// service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "commands/translate/test_support.h"
#include "commands/translate/translate.h"
#include "tests/support/common/env.h"
#include "tests/support/project/project.h"

namespace velkorin::commands::testing {

/// Runs `translate` in a go-i18n-shaped temp project against the fake service.
class TranslateRunTest : public ::testing::Test {
 protected:
  TranslateRunTest() : project_("go-i18n"), chdir_(project_.dir()) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
  }

  /// `translate --yes --force`; the error text, empty on success. `err` gets the run's error
  /// stream (its warnings).
  std::string Translate(std::string* out = nullptr, std::string* err = nullptr,
                        bool dry_run = false) {
    TestRun t;
    t.run.prompts = NoPrompts();
    t.run.seams.client = ClientsFor(service_, client_err_);
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    options.dry_run = dry_run;
    auto status = RunTranslateCommand(t.run, std::move(options));
    if (out != nullptr) *out = t.out.str();
    if (err != nullptr) *err = t.err.str();
    return status ? "" : status.error().Text() + "\n" + t.out.str();
  }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
};

}  // namespace velkorin::commands::testing
