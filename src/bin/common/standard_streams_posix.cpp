// The standard streams on POSIX. Windows has a file of its own, which writes
// to a console window through its wide-character interface.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "standard_streams.hpp"
#include "terminal_text.hpp"

namespace sales {

void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() hands out the lowest free descriptor, which is this one.
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    if (open("/dev/null", flags) != fd) return;
  }
}

bool write_whole(StandardStream stream, std::string_view text) {
  std::string shown;
  text = terminal_lines(text, shown);
  const int fd = stream == StandardStream::out ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // Another program may have left the descriptor non-blocking: a full pipe
    // then means "wait for the reader", not "give up".
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace sales
