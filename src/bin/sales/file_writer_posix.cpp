// The POSIX side of writing a file; a Windows build replaces this file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_writer.hpp"

namespace sales {
namespace {

using vendor_ledger::IoError;
using vendor_ledger::IoErrorKind;

IoError os_error(int code) {
  return {IoErrorKind::os,
          std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(os_error(errno));
    if (written == 0)
      return std::unexpected(IoError{IoErrorKind::write_zero, "failed to write whole buffer"});
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, IoError> write_file(const std::string& name, std::string_view bytes) {
  // O_NONBLOCK: a FIFO of that name, with nobody reading it, fails the open
  // at once instead of hanging the program. It changes nothing for a file.
  const int fd = ::open(name.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto written = write_all(fd, bytes);
  // close() is where some file systems report a write that did not land.
  // EINTR is not one of those: the descriptor is gone and the data with it.
  if (::close(fd) != 0 && errno != EINTR && written) return std::unexpected(os_error(errno));
  return written;
}

}  // namespace sales
