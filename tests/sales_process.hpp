// Runs a built program (`sales`, `record-sale`) as the seller would, in a
// directory of the test's choosing, and collects what it wrote and how it
// ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sales_test {

// Where one of the program's output streams goes.
enum class Sink {
  captured,     // a pipe the test reads to its end
  dev_full,     // /dev/full: every write fails with ENOSPC
  closed_pipe,  // a pipe whose reader has already gone: EPIPE (or SIGPIPE)
  closed,       // no descriptor at all
  // A pipe set non-blocking (as another program may leave a shared one),
  // whose reader waits until it is full and the program has gone or sleeps
  // before it reads: a write then meets EAGAIN. Linux only.
  full_nonblocking_pipe,
};

struct Streams {
  Sink out = Sink::captured;
  Sink err = Sink::captured;
};

struct Outcome {
  std::string out;
  std::string err;
  // "exit 0", "exit 3", "signal 13": one text so that a failing check says
  // at once how the run ended.
  std::string ended;
};

// `program` is the program's path; on Windows, relative to the folder of
// the test program itself, a path that means the same there and under Wine.
Outcome run_program(const std::string& program, const std::filesystem::path& dir,
                    const std::vector<std::string>& args, Streams streams = {});

// run_program of the built `sales`.
Outcome run_sales(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  Streams streams = {});

}  // namespace sales_test
