#include "sales_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>

extern char** environ;

namespace sales_test {
namespace {

// A run the test could not even start reads as such in every check of how
// it ended.
std::string not_run(const char* what, int code) {
  return std::string("not run: ") + what + ": " + std::strerror(code);
}

// The parent's ends of one of the child's output streams.
struct StreamEnds {
  int read = -1;   // what the test collects from
  int write = -1;  // handed to the child, closed by the parent after spawning
};

StreamEnds plan_stream(posix_spawn_file_actions_t& actions, int fd, Sink sink) {
  StreamEnds ends;
  // A failed pipe2 leaves both ends at -1: the child's stream is then
  // closed, which the run's checks of its output will show.
  switch (sink) {
    case Sink::captured:
    case Sink::full_nonblocking_pipe:
    case Sink::closed_pipe: {
      int pipe_ends[2];
      if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        posix_spawn_file_actions_addclose(&actions, fd);
        break;
      }
      // The flag belongs to the pipe's open end, which the child shares.
      if (sink == Sink::full_nonblocking_pipe) fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], fd);
      ends.write = pipe_ends[1];
      if (sink != Sink::closed_pipe) {
        ends.read = pipe_ends[0];
      } else {
        // Closed before the child starts, so its first write meets no
        // reader every time: no race with a reader that stops early.
        close(pipe_ends[0]);
      }
      break;
    }
    case Sink::dev_full:
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", O_WRONLY, 0);
      break;
    case Sink::closed:
      posix_spawn_file_actions_addclose(&actions, fd);
      break;
  }
  return ends;
}

// The state letter of a process as Linux shows it ('R', 'S', 'Z'...).
char process_state(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  char stat[512];
  const ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (got <= 0) return '?';
  stat[got] = '\0';
  // "pid (name) S ...": the name may hold anything, so look after its last ')'.
  const char* end = std::strrchr(stat, ')');
  return end != nullptr && end[1] == ' ' ? end[2] : '?';
}

// Waits, without reading, until the pipe holds as much as it can take and
// the writer has gone or sleeps (waiting for room): whatever it did with a
// write that found the pipe full has been done by then.
void wait_until_full(int fd, pid_t writer) {
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10) < 0 && errno != EINTR) return;
    if ((p.revents & POLLHUP) != 0) return;
    int held = 0;
    if (ioctl(fd, FIONREAD, &held) != 0) return;
    if (held >= capacity && process_state(writer) == 'S') return;
  }
}

// Reads both pipes together, so that a child filling one of them while the
// test waits on the other cannot stall.
void collect(int out_fd, int err_fd, Outcome& outcome) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  char buffer[65536];
  for (;;) {
    int open_count = 0;
    for (const pollfd& p : fds) open_count += p.fd >= 0 ? 1 : 0;
    if (open_count == 0) return;
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Closing lets a child blocked on a full pipe go on and end.
      for (const pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
      }
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

}  // namespace

Outcome run_sales(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  Streams streams) {
  return run_program(SALES_BINARY, dir, args, streams);
}

Outcome run_program(const std::string& program, const std::filesystem::path& dir,
                    const std::vector<std::string>& args, Streams streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const StreamEnds out = plan_stream(actions, 1, streams.out);
  const StreamEnds err = plan_stream(actions, 2, streams.err);
  // Last, so that it cannot replace a pipe end that happens to be descriptor
  // 0 here (a test run with standard input closed) before it is moved.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> words = args;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The program starts with SIGPIPE at its default, as from a shell, even if
  // this test process ignores it: otherwise the child would inherit the
  // ignore and a program that forgot it would still pass.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (const int fd : {out.write, err.write}) {
    if (fd >= 0) close(fd);
  }
  Outcome outcome;
  if (spawned != 0) {
    for (const int fd : {out.read, err.read}) {
      if (fd >= 0) close(fd);
    }
    outcome.ended = not_run("posix_spawn", spawned);
    return outcome;
  }

  if (streams.out == Sink::full_nonblocking_pipe) wait_until_full(out.read, pid);
  collect(out.read, err.read, outcome);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      outcome.ended = not_run("waitpid", errno);
      return outcome;
    }
  }
  if (WIFEXITED(status)) {
    outcome.ended = "exit " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    outcome.ended = "signal " + std::to_string(WTERMSIG(status));
  } else {
    outcome.ended = "status " + std::to_string(status);
  }
  return outcome;
}

}  // namespace sales_test
