// The fake translation service as a process, for end-to-end tests of the built binary.
//
//   fake_service_main [--config FILE] [--token TOKEN]...
//
// Prints "http://127.0.0.1:<port>" and a line break on standard output, then serves until its
// standard input reaches end of file or it receives SIGTERM or SIGINT. --config reads the JSON
// form of the configuration (see fake_service.h); each --token is accepted (the first one
// replaces the default "test-token").
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/fake_service/fake_service.h"

namespace {

int Usage(const char* why) {
  std::cerr << "fake_service_main: " << why << "\n"
            << "usage: fake_service_main [--config FILE] [--token TOKEN]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using velkorin::testing::FakeService;
  using velkorin::testing::FakeServiceConfig;

  FakeServiceConfig config;
  bool token_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--config" || arg == "--token") && i + 1 >= argc) {
      return Usage((arg + " needs a value").c_str());
    }
    if (arg == "--config") {
      std::ifstream in(argv[++i]);
      if (!in) return Usage((std::string("cannot read ") + argv[i]).c_str());
      std::stringstream text;
      text << in.rdbuf();
      auto j = nlohmann::json::parse(text.str(), nullptr, false);
      if (j.is_discarded()) return Usage((std::string(argv[i]) + " is no JSON").c_str());
      auto parsed = velkorin::testing::ParseFakeServiceConfig(j);
      if (!parsed) return Usage(parsed.error().c_str());
      config = std::move(*parsed);
    } else if (arg == "--token") {
      if (!token_given) config.tokens.clear();
      token_given = true;
      config.tokens.insert(argv[++i]);
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }

  // Every thread (the server's included) leaves these signals to sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Clients in another process close their connections as they end: they may keep them open
  // from one request to the next, as with a real service.
  config.keep_alive = true;
  FakeService service(std::move(config));
  std::cout << service.URL() << std::endl;

  std::thread([] {
    char buf[256];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    kill(getpid(), SIGUSR1);
  }).detach();

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
