// Streams for tests of the prompts: input from a pipe that holds a given text (so no
// terminal), output into a pipe whose contents show whether anything was drawn.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/iostreams.h"

namespace velkorin::ui {

struct PipedStreams {
  explicit PipedStreams(std::string_view input) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe2(out, O_NONBLOCK), 0);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    io.in_fd = in[0];
    io.out_fd = out[1];
    out_read = out[0];
  }
  ~PipedStreams() {
    close(io.in_fd);
    close(io.out_fd);
    close(out_read);
  }
  PipedStreams(const PipedStreams&) = delete;
  PipedStreams& operator=(const PipedStreams&) = delete;

  /// What the prompt wrote to its output.
  std::string Drawn() const {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(out_read, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

  platform::IOStreams io;
  int out_read = -1;
};

}  // namespace velkorin::ui
