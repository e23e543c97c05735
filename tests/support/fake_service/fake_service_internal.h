// Shared between the files of the fake service: its state and the job logic.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_service/fake_service.h"

namespace velkorin::testing {

/// A reply computed by the fake service's own logic.
struct FakeReply {
  int status = 200;
  nlohmann::json body;  // null with status 204 sends no body
};

/// A JSON error reply {"error": message}.
FakeReply ErrorReply(int status, std::string message);

/// Percent-decodes `s`; with `plus_is_space`, "+" becomes a space (form encoding).
std::string PercentDecode(std::string_view s, bool plus_is_space);

struct FakeService::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string url;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;

  FakeServiceConfig config;
  std::vector<RecordedRequest> requests;
  std::vector<FakeJob> jobs;
  int next_job = 1;
  /// Replies of `stall_body` rules that have sent their first half.
  int stalled_replies = 0;
  /// The client's port of the last reply that stalled.
  int stalled_client_port = 0;
  /// Words of every job created or seeded so far (the quota's use), kept as jobs are added.
  int64_t words_in_jobs = 0;

  struct Session {
    int polls = 0;
    bool cancelled = false;
  };
  std::map<std::string, Session> sessions;
  int next_session = 1;
  bool onboarding_completed = false;

  // All of these run with `mu` held.
  void SeedPendingJobs(const std::vector<FakePendingJob>& pending);
  FakeJob* FindJob(const std::string& id);
  FakeReply CreateJob(const RecordedRequest& req);
  FakeReply ConfirmJob(const std::string& id);
  FakeReply CancelJob(const std::string& id);
  FakeReply AcknowledgeJob(const std::string& id);
  FakeReply JobStatuses(const RecordedRequest& req);
  FakeReply JobResult(const std::string& id);
  FakeReply PendingJobs();
  nlohmann::json ResultOf(const FakeJob& job) const;

  /// The service's own answer for /api paths (rules and header checks already passed).
  FakeReply Serve(const RecordedRequest& req);
  /// What the client did wrong in this request's headers, or "" (with `mu` held).
  std::string HeaderFault(const RecordedRequest& req) const;
  void Handle(const httplib::Request& hreq, httplib::Response& hres);
  bool HandleControl(const RecordedRequest& req, httplib::Response& hres);
};

}  // namespace velkorin::testing
