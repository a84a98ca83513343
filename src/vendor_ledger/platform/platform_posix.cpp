#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/platform/platform_lock.hpp"

namespace vendor_ledger::platform {
namespace {

// strerror_r comes in a GNU and an XSI flavour; both are handled.
[[maybe_unused]] const char* error_message(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_message(const char* result, const char*) { return result; }

IoError last_os_error() { return os_error(errno); }

IoError not_regular(const char* path) {
  return {IoErrorKind::not_regular, std::string(path) + " is not a regular file"};
}

// An open interrupted by a signal is made again, like every other call here:
// on network and user-space file systems it can be, and giving up would
// fail a write that nothing stood in the way of.
int open_file(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

std::int64_t clock_secs() {
  // Whole seconds as the system keeps them, never through a count of
  // nanoseconds, which would run out in 2262. The microseconds are never
  // negative, so the seconds are the second that holds the moment, before
  // 1970 too.
  timeval now{};
  ::gettimeofday(&now, nullptr);
  return static_cast<std::int64_t>(now.tv_sec);
}

IoError os_error(int code) {
  char buffer[256] = {};
  std::string text = error_message(::strerror_r(code, buffer, sizeof buffer), buffer);
  text += " (os error " + std::to_string(code) + ")";
  return {IoErrorKind::os, std::move(text)};
}

std::optional<File> open_regular_file(const char* path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  File file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return file;
}

std::expected<std::optional<File>, IoError> open_to_read(const char* path) {
  const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(last_os_error());
  }
  File file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(last_os_error());
  // What a read of it would answer.
  if (S_ISDIR(info.st_mode)) return std::unexpected(os_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular(path));
  return file;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.release();
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(handle_);
}

std::expected<void, IoError> File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (written == 0) {
      return std::unexpected(IoError{IoErrorKind::write_zero, "failed to write whole buffer"});
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, IoError> File::sync() {
  while (::fsync(handle_) != 0) {
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
  return {};
}

void File::start_writeback() {
#if defined(__linux__)
  ::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::expected<void, IoError> File::close() {
  // After close() the descriptor is gone even when it reports an error, so
  // it is never retried (a retry could close a descriptor reused meanwhile).
  const int fd = release();
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_os_error());
  return {};
}

std::expected<std::uint64_t, IoError> File::size() {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) return std::unexpected(last_os_error());
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<std::size_t, IoError> File::read_at(std::uint64_t offset, char* into,
                                                  std::size_t room) {
  for (;;) {
    const ssize_t got = ::pread(handle_, into, room, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

std::expected<void, IoError> File::write_copy(File& source, std::uint64_t offset,
                                              std::uint64_t length) {
  // The kernel copies within the page cache, as cp does. Some file systems
  // and older kernels refuse, but only before anything is copied; then the
  // bytes come through a buffer of ours instead.
  bool copied_any = false;
  while (length > 0) {
    auto from = static_cast<off_t>(offset);
    const ssize_t copied = ::copy_file_range(source.handle_, &from, handle_, nullptr,
                                             static_cast<std::size_t>(length), 0);
    if (copied < 0) {
      if (errno == EINTR) continue;
      const bool refused = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                           errno == EINVAL || errno == EBADF;
      if (refused && !copied_any) return write_copy_by_reading(source, offset, length);
      return std::unexpected(last_os_error());
    }
    if (copied == 0) return std::unexpected(source_ended());
    copied_any = true;
    offset += static_cast<std::uint64_t>(copied);
    length -= static_cast<std::uint64_t>(copied);
  }
  return {};
}

std::expected<File, IoError> create_no_follow(const char* path) {
  const int fd =
      open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  return File(fd);
}

std::expected<std::string, IoError> follow_links(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return path;
    return std::unexpected(last_os_error());
  }
  if (!S_ISLNK(named.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    if (errno != ENOENT) return std::unexpected(last_os_error());
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return std::unexpected(IoError{IoErrorKind::broken_link,
                                   path + " is a link to " + target + ", which does not exist"});
  }
  std::string followed(resolved);
  std::free(resolved);
  return followed;
}

std::expected<void, IoError> remove_file(const char* path) {
  if (::unlink(path) != 0 && errno != ENOENT) return std::unexpected(last_os_error());
  return {};
}

std::expected<File, IoError> create_new(const char* path, const char* like) {
  // Whatever regular file or link stands at the name goes first, so that the
  // create below makes a file of our own. A folder is left for the open to
  // refuse with the system's own words, a FIFO or device for the check after.
  struct stat there {};
  if (::lstat(path, &there) == 0 && (S_ISREG(there.st_mode) || S_ISLNK(there.st_mode))) {
    if (auto removed = remove_file(path); !removed) return std::unexpected(removed.error());
  }
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open_file(path, flags, 0666);
  if (fd < 0 && errno == EEXIST && ::lstat(path, &there) == 0) {
    if (S_ISDIR(there.st_mode)) return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
      return std::unexpected(not_regular(path));
    }
  }
  if (fd < 0) return std::unexpected(last_os_error());
  File file(fd);

  struct stat source {};
  if (like == nullptr || ::stat(like, &source) != 0 || !S_ISREG(source.st_mode)) return file;
  struct stat made {};
  const auto refused = [&] {
    const IoError error = last_os_error();
    (void)remove_file(path);
    return std::unexpected(error);
  };
  if (::fstat(fd, &made) != 0) return refused();
  // Owner first: a change of owner may clear the set-user and set-group bits.
  if (made.st_uid != source.st_uid || made.st_gid != source.st_gid) {
    while (::fchown(fd, source.st_uid, source.st_gid) != 0) {
      if (errno != EINTR) return refused();
    }
  }
  while (::fchmod(fd, source.st_mode & 07777) != 0) {
    if (errno != EINTR) return refused();
  }
  return file;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `path`, creating it only in append mode. O_NONBLOCK keeps the open of
// a FIFO from waiting for its other end; it changes nothing for a regular file.
std::expected<LockedFile, IoError> open_once(const char* path, LockedOpen mode) {
  if (mode == LockedOpen::read) {
    const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_os_error());
    return LockedFile{File(fd), false};
  }
  // Try the existing file first so that we know whether we made a new name
  // in the directory, which then needs forcing to disk too.
  for (;;) {
    const int fd = open_file(path, O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return LockedFile{File(fd), false};
    if (errno != ENOENT) return std::unexpected(last_os_error());
    const int created =
        open_file(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (created >= 0) return LockedFile{File(created), true};
    if (errno != EEXIST) return std::unexpected(last_os_error());
    // Not there to open, yet there to create: a link that leads nowhere,
    // which trying again would only meet again.
    struct stat named {};
    if (::lstat(path, &named) == 0 && S_ISLNK(named.st_mode)) {
      auto followed = follow_links(path);
      return std::unexpected(followed ? os_error(ENOENT) : std::move(followed.error()));
    }
  }
}

}  // namespace

std::expected<LockedFile, IoError> open_for_lock(const char* path, LockedOpen mode) {
  auto opened = open_once(path, mode);
  if (!opened) return opened;
  struct stat held {};
  if (::fstat(opened->file.handle(), &held) != 0) return std::unexpected(last_os_error());
  if (!S_ISREG(held.st_mode)) return std::unexpected(not_regular(path));
  return opened;
}

std::expected<bool, IoError> try_lock(File& file) {
  for (;;) {
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

bool still_named(File& file, const char* path) {
  struct stat held {}, named {};
  return ::fstat(file.handle(), &held) == 0 && ::stat(path, &named) == 0 &&
         same_file(named, held);
}

// POSIX replaces a file that is open; the lock on it simply goes with it.
std::expected<HeldTarget, IoError> rename_replace(const char* from, const char* to, File*,
                                                  std::chrono::milliseconds) {
  if (::rename(from, to) != 0) return std::unexpected(last_os_error());
  return HeldTarget::kept;
}

std::expected<void, IoError> sync_directory(const char* folder) {
  const int fd = open_file(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  File directory(fd);
  if (auto synced = directory.sync(); !synced) return synced;
  return directory.close();
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace vendor_ledger::platform
