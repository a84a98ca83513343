/* Loaded with LD_PRELOAD into `sales` or `record-sale`. It sees every
 * file-system call the program makes on the ledger's folders, and can
 *   - make one chosen call fail, so that a driver can check what every
 *     possible failure leaves behind (fault_injection.py), and
 *   - write down every call that changes a file or a name, with its file,
 *     offset, length and bytes, so that a driver can build each state a power
 *     cut could leave on the disk (crash_states.py).
 *
 * Only calls that concern the watched folders are seen: opens, creates,
 * links, renames and removals of a name in one of them (or of the folder
 * itself), and the calls made on the descriptors those opens return. The
 * dynamic loader, the console and any library data files are left alone, so
 * that call N is the same call from one run to the next.
 *
 *   FAULT_DIRS=D:D  the watched folders (default: the working folder); a
 *                   ledger that is a link into another folder needs both
 *   FAULT_AT=N      the counted call to break (1 is the first); unset or 0
 *                   breaks nothing, which is how a driver learns the path
 *   FAULT_KIND=K    eio, enospc, enolck, eintr, enotsup: fail with that error;
 *                   short: a read or write moves half of what it was asked;
 *                   zero: a write moves nothing and says so;
 *                   full: a write moves half, and every later write fails
 *                   with ENOSPC, as on a disk that has just filled up;
 *                   stop: nothing fails, but the process stops itself
 *                   (SIGSTOP) just before the call, for a test to act then
 *   FAULT_REPORT=F  each counted call adds "call N NAME TARGET" to F, and
 *                   the injected fault "fault N NAME KIND"; TARGET is the
 *                   name relative to the working folder when it is in it
 *   CRASH_COPY_LINE=L, CRASH_COPY=F
 *                   as a sync service would, L and a line feed are appended
 *                   to F once the ledger's temporary file is made
 *   CRASH_RECORD=F  each call that changes a watched file or name, forces
 *                   one to disk, or says something on standard output or
 *                   error adds one JSON line to F (see shim.h)
 *
 * This file holds the calls on files; shim_names.c those on names, and
 * shim_output.c what the program says.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "shim.h"

/* ---- Opening ------------------------------------------------------------ */

/* CRASH_COPY_LINE: a sync service appends that line to the conflict copy
 * CRASH_COPY once, just as the program makes the ledger's temporary file
 * (a merge has read the copy by then). Recorded as calls of their own, so
 * that the power-cut states hold the copy with the line and without it. */
static void sync_service_appends(const struct name* made, int flags) {
  static int done;
  const char* line = getenv("CRASH_COPY_LINE");
  const char* copy = getenv("CRASH_COPY");
  if (done || line == NULL || *line == '\0' || copy == NULL || (flags & O_CREAT) == 0 ||
      strcmp(made->base, "keys-issued.jsonl.tmp") != 0) {
    return;
  }
  done = 1;
  struct name n;
  if (!watched_path(AT_FDCWD, copy, &n)) return;
  const int saved = errno;
  const int fd = real_openat(AT_FDCWD, copy, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
  if (fd < 0) abort();
  track(fd, &n, 0);
  record_open("open", &n, O_WRONLY | O_APPEND, fd, 0);
  char text[4096];
  const int len = snprintf(text, sizeof text, "%s\n", line);
  if (len <= 0 || (size_t)len >= sizeof text) abort();
  const off_t end = lseek(fd, 0, SEEK_END);
  const ssize_t written = real_write(fd, text, (size_t)len);
  if (written != len) abort();
  record_data("write", fd, end, written, 0);
  record_fd("close", fd, 0, 0);
  untrack(fd);
  real_close(fd);
  errno = saved;
}

static int open_common(const char* call, int dirfd, const char* path, int flags, mode_t mode) {
  struct name n;
  if (!watched_path(dirfd, path, &n)) {
    /* A descriptor the shim did not see closed may come back for another file. */
    const int fd = real_openat(dirfd, path, flags, mode);
    untrack(fd);
    return fd;
  }
  const int code = breaks(call, counted_name(call, &n));
  if (code != 0) {
    errno = code;
    return -1;
  }
  const int fd = real_openat(dirfd, path, flags, mode);
  const int error = errno;
  if (fd >= 0) {
    struct stat info;
    track(fd, &n, fstat(fd, &info) == 0 && S_ISDIR(info.st_mode));
  }
  record_open(call, &n, flags, fd, error);
  if (fd >= 0) sync_service_appends(&n, flags);
  errno = error;
  return fd;
}

static mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("open", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("openat", dirfd, path, flags, mode);
}

/* What a fortified build calls for an open without a mode. */
int __open_2(const char* path, int flags) {
  return open_common("open", AT_FDCWD, path, flags, 0);
}
int __open64_2(const char* path, int flags) {
  return open_common("open", AT_FDCWD, path, flags, 0);
}
int __openat_2(int dirfd, const char* path, int flags) {
  return open_common("openat", dirfd, path, flags, 0);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return open_common("openat", dirfd, path, flags, 0);
}

int creat(const char* path, mode_t mode) {
  return open_common("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
  return open_common("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

static int dup_common(int from, int fd) {
  track_copy(from, fd);
  if (is_tracked(fd)) record_dup(from, fd);
  return fd;
}

int dup(int fd) {
  int (*real)(int) = next("dup");
  return dup_common(fd, real(fd));
}
int dup2(int fd, int to) {
  int (*real)(int, int) = next("dup2");
  return dup_common(fd, real(fd, to));
}
int dup3(int fd, int to, int flags) {
  int (*real)(int, int, int) = next("dup3");
  return dup_common(fd, real(fd, to, flags));
}

/* ---- Writing ------------------------------------------------------------ */

/* Where a write through `fd`'s own position that moved `result` bytes
 * began: O_APPEND or not, the position is just past them. */
static off_t written_at(int fd, ssize_t result) {
  const off_t now = lseek(fd, 0, SEEK_CUR);
  return result > 0 ? now - result : now;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  ssize_t (*real)(int, const void*, size_t) = next("write");
  if (!is_tracked(fd)) {
    const ssize_t said = real(fd, buffer, count);
    if ((fd == STDOUT_FILENO || fd == STDERR_FILENO) && said > 0) record_said(fd, (size_t)said);
    return said;
  }
  ssize_t result;
  if (broken_write("write", fd, &count, &result)) return result;
  result = real(fd, buffer, count);
  const int error = errno;
  record_data("write", fd, written_at(fd, result), result, error);
  errno = error;
  return result;
}

static ssize_t pwrite_common(const char* call, int fd, const void* buffer, size_t count,
                             off_t offset) {
  ssize_t (*real)(int, const void*, size_t, off_t) = next("pwrite");
  ssize_t result;
  if (is_tracked(fd) && broken_write(call, fd, &count, &result)) return result;
  result = real(fd, buffer, count, offset);
  const int error = errno;
  record_data(call, fd, offset, result, error);
  errno = error;
  return result;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite_common("pwrite", fd, buffer, count, offset);
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite_common("pwrite", fd, buffer, count, offset);
}

/* A vector write is broken whole (a fault before it moves anything) or, for
 * the kinds that shorten it, cut to half of its first buffer. */
static ssize_t vector_write(const char* call, int fd, const struct iovec* vector, int count,
                            off_t offset, int positioned) {
  ssize_t (*real_writev)(int, const struct iovec*, int) = next("writev");
  ssize_t (*real_pwritev)(int, const struct iovec*, int, off_t) = next("pwritev");
  if (!is_tracked(fd)) {
    const ssize_t said =
        positioned ? real_pwritev(fd, vector, count, offset) : real_writev(fd, vector, count);
    if ((fd == STDOUT_FILENO || fd == STDERR_FILENO) && said > 0) record_said(fd, (size_t)said);
    return said;
  }
  struct iovec first = count > 0 ? vector[0] : (struct iovec){0};
  size_t length = first.iov_len;
  ssize_t result;
  if (broken_write(call, fd, &length, &result)) return result;
  if (length != first.iov_len) {
    first.iov_len = length;
    vector = &first;
    count = 1;
  }
  result = positioned ? real_pwritev(fd, vector, count, offset) : real_writev(fd, vector, count);
  const int error = errno;
  record_data(call, fd, positioned ? offset : written_at(fd, result), result, error);
  errno = error;
  return result;
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
  return vector_write("writev", fd, vector, count, 0, 0);
}
ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset) {
  return vector_write("pwritev", fd, vector, count, offset, 1);
}
ssize_t pwritev64(int fd, const struct iovec* vector, int count, off_t offset) {
  return vector_write("pwritev", fd, vector, count, offset, 1);
}

/* The rewrite copies unchanged lines file to file: a copy is a write too. */
ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t count,
                        unsigned int flags) {
  ssize_t (*real)(int, off_t*, int, off_t*, size_t, unsigned int) = next("copy_file_range");
  ssize_t result;
  if (is_tracked(out) && broken_write("copy_file_range", out, &count, &result)) return result;
  const off_t at = out_offset != NULL ? *out_offset : 0;
  result = real(in, in_offset, out, out_offset, count, flags);
  const int error = errno;
  record_data("copy_file_range", out, out_offset != NULL ? at : written_at(out, result), result,
              error);
  errno = error;
  return result;
}

static ssize_t sendfile_common(int out, int in, off_t* offset, size_t count) {
  ssize_t (*real)(int, int, off_t*, size_t) = next("sendfile");
  ssize_t result;
  if (is_tracked(out) && broken_write("sendfile", out, &count, &result)) return result;
  result = real(out, in, offset, count);
  const int error = errno;
  record_data("sendfile", out, written_at(out, result), result, error);
  errno = error;
  return result;
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  return sendfile_common(out, in, offset, count);
}
ssize_t sendfile64(int out, int in, off_t* offset, size_t count) {
  return sendfile_common(out, in, offset, count);
}

/* A call on tracked `fd` that only succeeds or fails. */
#define FD_CALL(call, fd, real_call)                             \
  do {                                                           \
    if (!is_tracked(fd)) return real_call;                       \
    const int code = breaks(call, counted(call, fd_target(fd))); \
    if (code != 0) {                                             \
      errno = code;                                              \
      return -1;                                                 \
    }                                                            \
    const int result = real_call;                                \
    const int error = errno;                                     \
    record_fd(call, fd, result, error);                          \
    errno = error;                                               \
    return result;                                               \
  } while (0)

int ftruncate(int fd, off_t length) {
  int (*real)(int, off_t) = next("ftruncate");
  FD_CALL("ftruncate", fd, real(fd, length));
}
int ftruncate64(int fd, off_t length) {
  int (*real)(int, off_t) = next("ftruncate");
  FD_CALL("ftruncate", fd, real(fd, length));
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
  int (*real)(int, int, off_t, off_t) = next("fallocate");
  FD_CALL("fallocate", fd, real(fd, mode, offset, length));
}
int fallocate64(int fd, int mode, off_t offset, off_t length) {
  int (*real)(int, int, off_t, off_t) = next("fallocate");
  FD_CALL("fallocate", fd, real(fd, mode, offset, length));
}

/* posix_fallocate returns its error instead of setting errno. */
static int posix_fallocate_common(int fd, off_t offset, off_t length) {
  int (*real)(int, off_t, off_t) = next("posix_fallocate");
  if (!is_tracked(fd)) return real(fd, offset, length);
  const int code = breaks("posix_fallocate", counted("posix_fallocate", fd_target(fd)));
  if (code != 0) return code;
  const int result = real(fd, offset, length);
  record_fd("posix_fallocate", fd, result == 0 ? 0 : -1, result);
  return result;
}
int posix_fallocate(int fd, off_t offset, off_t length) {
  return posix_fallocate_common(fd, offset, length);
}
int posix_fallocate64(int fd, off_t offset, off_t length) {
  return posix_fallocate_common(fd, offset, length);
}

/* ---- Reading ------------------------------------------------------------ */

static ssize_t read_common(const char* name, int fd, void* buffer, size_t count, off_t offset,
                           int positioned) {
  ssize_t (*real_read)(int, void*, size_t) = next("read");
  if (is_tracked(fd) && counted(name, fd_target(fd))) {
    const int code = failing_errno();
    if (code != 0) return fail(name, code);
    if (count > 1) {
      injected(name);
      count /= 2;
    }
  }
  return positioned ? real_pread(fd, buffer, count, offset) : real_read(fd, buffer, count);
}

ssize_t read(int fd, void* buffer, size_t count) {
  return read_common("read", fd, buffer, count, 0, 0);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return read_common("pread", fd, buffer, count, offset, 1);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return read_common("pread", fd, buffer, count, offset, 1);
}

/* ---- Forcing to disk ---------------------------------------------------- */

int fsync(int fd) {
  int (*real)(int) = next("fsync");
  FD_CALL("fsync", fd, real(fd));
}
int fdatasync(int fd) {
  int (*real)(int) = next("fdatasync");
  FD_CALL("fdatasync", fd, real(fd));
}
/* Only starts writing back: it makes nothing durable, but a driver sees it. */
int sync_file_range(int fd, off_t offset, off_t length, unsigned int flags) {
  int (*real)(int, off_t, off_t, unsigned int) = next("sync_file_range");
  FD_CALL("sync_file_range", fd, real(fd, offset, length, flags));
}
int syncfs(int fd) {
  int (*real)(int) = next("syncfs");
  FD_CALL("syncfs", fd, real(fd));
}
void sync(void) {
  void (*real)(void) = next("sync");
  real();
  record_sync();
}

int close(int fd) {
  int (*real)(int) = next("close");
  if (!is_tracked(fd)) return real(fd);
  const int broken = counted("close", fd_target(fd));
  record_fd("close", fd, 0, 0);
  untrack(fd);
  /* Linux releases the descriptor even when close reports an error. */
  const int result = real(fd);
  if (broken && failing_errno() != 0) return fail("close", failing_errno());
  return result;
}

int flock(int fd, int operation) {
  int (*real)(int, int) = next("flock");
  if (is_tracked(fd) && counted("flock", fd_target(fd))) {
    const int code = failing_errno();
    if (code != 0) return fail("flock", code);
  }
  return real(fd, operation);
}

/* ---- Mode and owner ----------------------------------------------------- */

int fchmod(int fd, mode_t mode) {
  int (*real)(int, mode_t) = next("fchmod");
  FD_CALL("fchmod", fd, real(fd, mode));
}
int fchown(int fd, uid_t owner, gid_t group) {
  int (*real)(int, uid_t, gid_t) = next("fchown");
  FD_CALL("fchown", fd, real(fd, owner, group));
}
/* Extended attributes, access control lists among them (libacl sets a
 * file's list through fsetxattr). */
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  int (*real)(int, const char*, const void*, size_t, int) = next("fsetxattr");
  FD_CALL("fsetxattr", fd, real(fd, name, value, size, flags));
}
int fremovexattr(int fd, const char* name) {
  int (*real)(int, const char*) = next("fremovexattr");
  FD_CALL("fremovexattr", fd, real(fd, name));
}

/* A call that changes the file a watched name leads to (followed or not). */
#define PATH_CALL(call, dirfd, path, follow, real_call)    \
  do {                                                     \
    struct name n;                                         \
    if (!watched_path(dirfd, path, &n)) return real_call;  \
    const int code = breaks(call, counted_name(call, &n)); \
    if (code != 0) {                                       \
      errno = code;                                        \
      return -1;                                           \
    }                                                      \
    const int result = real_call;                          \
    const int error = errno;                               \
    record_path_file(call, &n, follow, result, error);     \
    errno = error;                                         \
    return result;                                         \
  } while (0)

int chmod(const char* path, mode_t mode) {
  int (*real)(const char*, mode_t) = next("chmod");
  PATH_CALL("chmod", AT_FDCWD, path, 1, real(path, mode));
}
int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  int (*real)(int, const char*, mode_t, int) = next("fchmodat");
  PATH_CALL("fchmodat", dirfd, path, !(flags & AT_SYMLINK_NOFOLLOW),
            real(dirfd, path, mode, flags));
}
int chown(const char* path, uid_t owner, gid_t group) {
  int (*real)(const char*, uid_t, gid_t) = next("chown");
  PATH_CALL("chown", AT_FDCWD, path, 1, real(path, owner, group));
}
int lchown(const char* path, uid_t owner, gid_t group) {
  int (*real)(const char*, uid_t, gid_t) = next("lchown");
  PATH_CALL("lchown", AT_FDCWD, path, 0, real(path, owner, group));
}
int fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags) {
  int (*real)(int, const char*, uid_t, gid_t, int) = next("fchownat");
  PATH_CALL("fchownat", dirfd, path, !(flags & AT_SYMLINK_NOFOLLOW),
            real(dirfd, path, owner, group, flags));
}
int truncate(const char* path, off_t length) {
  int (*real)(const char*, off_t) = next("truncate");
  PATH_CALL("truncate", AT_FDCWD, path, 1, real(path, length));
}
int truncate64(const char* path, off_t length) {
  int (*real)(const char*, off_t) = next("truncate");
  PATH_CALL("truncate", AT_FDCWD, path, 1, real(path, length));
}
