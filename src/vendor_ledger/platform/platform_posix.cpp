#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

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

IoError read_only(const char* path) {
  return {IoErrorKind::read_only, std::string(path) + " is read-only"};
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

namespace {

// A moment of the file's, as the system's stat gives it.
using StatTime = decltype(stat::st_mtim);

std::int64_t nanoseconds(const StatTime& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileIdentity identity_from(const struct stat& info) {
  return {{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
          static_cast<std::uint64_t>(info.st_size),
          nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

}  // namespace

std::expected<FileIdentity, IoError> File::identity() {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) return std::unexpected(last_os_error());
  return identity_from(info);
}

std::expected<std::optional<FileIdentity>, IoError> identity_of(const char* path) {
  // Opened rather than stat()ed, so that the look is a call like every
  // other on the file; O_NONBLOCK keeps a FIFO from waiting for a writer.
  const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(last_os_error());
  }
  File file(fd);
  return file.identity();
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

std::expected<NameKind, IoError> name_kind(const char* path) {
  struct stat named {};
  if (::lstat(path, &named) != 0) {
    if (errno == ENOENT) return NameKind::absent;
    return std::unexpected(last_os_error());
  }
  if (S_ISREG(named.st_mode)) return NameKind::file;
  if (S_ISLNK(named.st_mode)) return NameKind::link;
  if (S_ISDIR(named.st_mode)) return NameKind::folder;
  if (S_ISFIFO(named.st_mode)) return NameKind::pipe;
  if (S_ISCHR(named.st_mode) || S_ISBLK(named.st_mode)) return NameKind::device;
  if (S_ISSOCK(named.st_mode)) return NameKind::socket;
  return NameKind::other;
}

std::expected<FileIdentity::Id, IoError> file_identity(const char* path) {
  struct stat led_to {};
  if (::stat(path, &led_to) != 0) return std::unexpected(last_os_error());
  return FileIdentity::Id{static_cast<std::uint64_t>(led_to.st_dev),
                          static_cast<std::uint64_t>(led_to.st_ino)};
}

std::expected<void, IoError> remove_file(const char* path) {
  if (::unlink(path) != 0 && errno != ENOENT) return std::unexpected(last_os_error());
  return {};
}

namespace {

// The name of group `gid`, or its number when it has none.
std::string group_name(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry {};
  group* found = nullptr;
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// Whether this process counts as a member of group `gid`.
bool in_group(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// Why the new file cannot have `source`'s owner and group. The owner of a
// file may give it only to a group they are in: a seller who owns the
// ledger but not its group is told so, and the way out, rather than given
// a ledger whose group was changed behind their back.
IoError ownership_refused(int code, const char* like, const struct stat& source) {
  if (code == EPERM && source.st_uid == ::geteuid() && !in_group(source.st_gid)) {
    const std::string group = group_name(source.st_gid);
    return {IoErrorKind::os, std::string(like) + " belongs to group " + group +
                                 ", which you are not in, so it cannot be rewritten with its "
                                 "group kept: `chgrp` it or join " +
                                 group};
  }
  return os_error(code);
}

// What a file must keep that the system cannot be asked to keep: `what`
// of `like`, with the system's reason.
IoError not_kept(const std::string& what, const char* like, int code) {
  return {IoErrorKind::os, "the " + what + " of " + std::string(like) + " could not be kept: " +
                               os_error(code).text};
}

bool unsupported(int code) { return code == ENOTSUP || code == ENOSYS; }

// Gives `fd` the access control list of `like`. One that only repeats the
// permission bits is set too, so that a list the new file took from its
// folder's default grants no one more than the old file did; where the
// system keeps no lists at all, nothing is lost.
std::expected<void, IoError> keep_acl(int fd, const char* like) {
  acl_t acl = ::acl_get_file(like, ACL_TYPE_ACCESS);
  if (acl == nullptr) {
    if (unsupported(errno)) return {};
    return std::unexpected(not_kept("access control list", like, errno));
  }
  int code = 0;
  const bool extended = ::acl_equiv_mode(acl, nullptr) != 0;
  while (::acl_set_fd(fd, acl) != 0) {
    if (errno == EINTR) continue;
    code = errno;
    break;
  }
  ::acl_free(acl);
  if (code == 0 || (!extended && unsupported(code))) return {};
  return std::unexpected(not_kept("access control list", like, code));
}

// Gives `fd` every extended attribute of `like` (access control lists
// aside: keep_acl sees to them). One the new file already holds as it is
// (a security label its folder gave it) is left alone.
std::expected<void, IoError> keep_attributes(int fd, const char* like) {
  std::string names;
  for (;;) {
    const ssize_t size = ::listxattr(like, nullptr, 0);
    if (size < 0) {
      if (unsupported(errno)) return {};
      return std::unexpected(not_kept("extended attributes", like, errno));
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(like, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return std::unexpected(not_kept("extended attributes", like, errno));
  }
  std::string value, there;
  const auto read_value = [](std::string& into, auto get) {
    for (;;) {
      const ssize_t size = get(nullptr, 0);
      if (size < 0) return false;
      into.resize(static_cast<std::size_t>(size));
      const ssize_t got = get(into.data(), into.size());
      if (got >= 0) {
        into.resize(static_cast<std::size_t>(got));
        return true;
      }
      if (errno != ERANGE) return false;
    }
  };
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.empty() || name.starts_with("system.posix_acl_")) continue;
    const std::string what = "extended attribute " + name;
    if (!read_value(value, [&](char* into, std::size_t room) {
          return ::getxattr(like, name.c_str(), into, room);
        })) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return std::unexpected(not_kept(what, like, errno));
    }
    if (read_value(there, [&](char* into, std::size_t room) {
          return ::fgetxattr(fd, name.c_str(), into, room);
        }) &&
        there == value) {
      continue;
    }
    while (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      if (errno != EINTR) return std::unexpected(not_kept(what, like, errno));
    }
  }
  return {};
}

}  // namespace

std::expected<File, IoError> create_new(const char* path, const char* like) {
  // Whatever regular file or link stands at the name goes first, so that the
  // create below makes a file of our own. A folder is left for the open to
  // refuse with the system's own words, a FIFO or device for the check after.
  struct stat there {};
  if (::lstat(path, &there) == 0 && (S_ISREG(there.st_mode) || S_ISLNK(there.st_mode))) {
    if (auto removed = remove_file(path); !removed) return std::unexpected(removed.error());
  }
  // A file made like another starts readable by its owner alone, so that no
  // one can open it for reading before it grants what the other granted.
  struct stat source {};
  const bool copied = like != nullptr && ::stat(like, &source) == 0 && S_ISREG(source.st_mode);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open_file(path, flags, copied ? 0600 : 0666);
  if (fd < 0 && errno == EEXIST && ::lstat(path, &there) == 0) {
    if (S_ISDIR(there.st_mode)) return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
      return std::unexpected(not_regular(path));
    }
  }
  if (fd < 0) return std::unexpected(last_os_error());
  File file(fd);
  if (!copied) return file;

  struct stat made {};
  const auto refused = [&](IoError error) {
    (void)remove_file(path);
    return std::unexpected(std::move(error));
  };
  if (::fstat(fd, &made) != 0) return refused(last_os_error());
  // Owner first: a change of owner may clear the set-user and set-group bits.
  if (made.st_uid != source.st_uid || made.st_gid != source.st_gid) {
    while (::fchown(fd, source.st_uid, source.st_gid) != 0) {
      if (errno != EINTR) return refused(ownership_refused(errno, like, source));
    }
  }
  while (::fchmod(fd, source.st_mode & 07777) != 0) {
    if (errno != EINTR) return refused(last_os_error());
  }
  // Then who else may read or write it, and what else it says of itself.
  if (auto kept = keep_acl(fd, like); !kept) return refused(std::move(kept.error()));
  if (auto kept = keep_attributes(fd, like); !kept) return refused(std::move(kept.error()));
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
    if (errno == EACCES && ::access(path, F_OK) == 0 &&
        ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && errno == EACCES) {
      return std::unexpected(read_only(path));
    }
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
  if (mode == LockedOpen::append) {
    if (auto writable = refuse_read_only(opened->file, path); !writable) {
      return std::unexpected(std::move(writable.error()));
    }
  }
  return opened;
}

std::expected<void, IoError> refuse_read_only(File& file, const char* path) {
  struct stat held {};
  if (::fstat(file.handle(), &held) != 0) return std::unexpected(last_os_error());
  // Root may write into any file, whatever its bits say: a ledger made
  // read-only on purpose is refused by every writer, whoever runs it.
  if ((held.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && errno == EACCES)) {
    return std::unexpected(read_only(path));
  }
  return {};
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

namespace {

// Whether `path` is where a file system is mounted (a file bind-mounted on
// its own, say, as a container's `-v file:file` mounts it).
bool mounted_on_its_own(const char* path) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx info {};
  if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, 0, &info) == 0 &&
      (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
#endif
  // Older systems: a file on another device than its folder's.
  std::string folder(path);
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  struct stat file {}, parent {};
  return ::lstat(path, &file) == 0 && ::stat(folder.c_str(), &parent) == 0 &&
         file.st_dev != parent.st_dev;
}

}  // namespace

// POSIX replaces a file that is open; the lock on it simply goes with it.
// No rename replaces a mount point: that is said in words, with the way out.
std::expected<HeldTarget, IoError> rename_replace(const char* from, const char* to, File*,
                                                  std::chrono::milliseconds) {
  if (::rename(from, to) != 0) {
    if (errno == EBUSY && mounted_on_its_own(to)) {
      return std::unexpected(IoError{IoErrorKind::os,
                                     std::string(to) + " is mounted on its own, so it cannot be "
                                                       "replaced: mount its folder instead"});
    }
    return std::unexpected(last_os_error());
  }
  return HeldTarget::kept;
}

std::expected<void, IoError> rename_no_replace(const char* from, const char* to) {
  const auto taken = [to] {
    return std::unexpected(IoError{IoErrorKind::exists, std::string(to) + " is already there"});
  };
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return taken();
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_os_error());
  // A file system without it: the new name made exclusively, then the old
  // one removed (and the new one again, if the old one cannot be).
  if (::link(from, to) != 0) return errno == EEXIST ? taken() : std::unexpected(last_os_error());
  if (::unlink(from) != 0) {
    const IoError error = last_os_error();
    (void)::unlink(to);
    return std::unexpected(error);
  }
  return {};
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
