/* Loaded with LD_PRELOAD into `sales` or `record-sale`: makes one chosen
 * file-system call on the ledger's path fail, so that a driver can check what
 * every possible failure leaves behind.
 *
 * Only calls that concern the ledger are counted: opens of a relative path
 * (the ledger, its temporary file, the current directory) and the calls made
 * on the descriptors those opens return, plus renames. The dynamic loader,
 * the console and any library data files are left alone, so that call N is
 * the same call from one run to the next.
 *
 *   FAULT_AT=N      the counted call to break (1 is the first); unset or 0
 *                   breaks nothing, which is how a driver learns the path
 *   FAULT_KIND=K    eio, enospc, enolck, eintr: fail with that error;
 *                   short: a read or write moves half of what it was asked;
 *                   zero: a write moves nothing and says so;
 *                   full: a write moves half, and every later write fails
 *                   with ENOSPC, as on a disk that has just filled up
 *   FAULT_REPORT=F  each counted call adds "call N NAME TARGET" to F, and
 *                   the injected fault "fault N NAME KIND"
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 1024

/* What each tracked descriptor was opened as; empty when not tracked. */
static char tracked[MAX_FD][64];
static long calls;
static int disk_full;

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

/* The report is written with the real calls so that it is never counted. */
static void report(const char *fmt, long n, const char *name, const char *what) {
  const char *path = getenv("FAULT_REPORT");
  if (path == NULL || *path == '\0') return;
  int (*real_open)(const char *, int, ...) = next("open");
  ssize_t (*real_write)(int, const void *, size_t) = next("write");
  int (*real_close)(int) = next("close");
  char line[256];
  int len = snprintf(line, sizeof line, fmt, n, name, what);
  if (len < 0) return;
  if ((size_t)len >= sizeof line) len = sizeof line - 1;
  int fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  /* One short line to an O_APPEND file goes in whole. */
  if (real_write(fd, line, (size_t)len) != len) abort();
  real_close(fd);
}

static int is_tracked(int fd) { return fd >= 0 && fd < MAX_FD && tracked[fd][0] != '\0'; }

static void track(int fd, const char *path) {
  if (fd < 0 || fd >= MAX_FD) return;
  snprintf(tracked[fd], sizeof tracked[fd], "%s", path);
}

static const char *kind(void) {
  const char *k = getenv("FAULT_KIND");
  return k != NULL ? k : "eio";
}

/* Counts one call on the ledger's path; true when this is the one to break. */
static int counted(const char *name, const char *target) {
  ++calls;
  report("call %ld %s %s\n", calls, name, target);
  const char *at = getenv("FAULT_AT");
  return at != NULL && atol(at) == calls;
}

/* Records that the chosen call was broken; a kind that does not apply to
 * it (a short write of one byte, say) leaves it alone and unrecorded. */
static void injected(const char *name) { report("fault %ld %s %s\n", calls, name, kind()); }

/* The errno of a failing kind; 0 for the kinds that do not fail the call. */
static int failing_errno(void) {
  const char *k = kind();
  if (strcmp(k, "eio") == 0) return EIO;
  if (strcmp(k, "enospc") == 0) return ENOSPC;
  if (strcmp(k, "enolck") == 0) return ENOLCK;
  if (strcmp(k, "eintr") == 0) return EINTR;
  return 0;
}

static int fail(const char *name, int code) {
  injected(name);
  errno = code;
  return -1;
}

static const char *fd_target(int fd) { return is_tracked(fd) ? tracked[fd] : "?"; }

static int open_common(const char *name, int dirfd, const char *path, int flags, mode_t mode) {
  int (*real_openat)(int, const char *, int, ...) = next("openat");
  if (path == NULL || path[0] == '/') return real_openat(dirfd, path, flags, mode);
  if (counted(name, path)) {
    const int code = failing_errno();
    if (code != 0) return fail(name, code);
  }
  const int fd = real_openat(dirfd, path, flags, mode);
  track(fd, path);
  return fd;
}

static mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("open", AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("open", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_common("openat", dirfd, path, flags, mode);
}

/* Breaks a call that writes to tracked `fd` when it is the chosen one.
 * Returns 1 when the call must return `*result` at once; 0 when it goes on
 * with `*count` bytes (halved for a short write). */
static int broken_write(const char *name, int fd, size_t *count, ssize_t *result) {
  if (disk_full) {
    errno = ENOSPC;
    *result = -1;
    return 1;
  }
  if (!counted(name, fd_target(fd))) return 0;
  const int code = failing_errno();
  if (code != 0) {
    *result = fail(name, code);
    return 1;
  }
  if (strcmp(kind(), "zero") == 0) {
    injected(name);
    *result = 0;
    return 1;
  }
  if (*count > 1) { /* short, and full */
    injected(name);
    disk_full = strcmp(kind(), "full") == 0;
    *count /= 2;
  }
  return 0;
}

ssize_t write(int fd, const void *buffer, size_t count) {
  ssize_t (*real_write)(int, const void *, size_t) = next("write");
  ssize_t result;
  if (is_tracked(fd) && broken_write("write", fd, &count, &result)) return result;
  return real_write(fd, buffer, count);
}

/* The rewrite copies unchanged lines file to file: a copy is a write too. */
ssize_t copy_file_range(int in, off_t *in_offset, int out, off_t *out_offset, size_t count,
                        unsigned int flags) {
  ssize_t (*real_copy)(int, off_t *, int, off_t *, size_t, unsigned int) = next("copy_file_range");
  ssize_t result;
  if (is_tracked(out) && broken_write("copy_file_range", out, &count, &result)) return result;
  return real_copy(in, in_offset, out, out_offset, count, flags);
}

static ssize_t read_common(const char *name, int fd, void *buffer, size_t count, off_t offset,
                           int positioned) {
  ssize_t (*real_read)(int, void *, size_t) = next("read");
  ssize_t (*real_pread)(int, void *, size_t, off_t) = next("pread");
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

ssize_t read(int fd, void *buffer, size_t count) {
  return read_common("read", fd, buffer, count, 0, 0);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
  return read_common("pread", fd, buffer, count, offset, 1);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
  return read_common("pread", fd, buffer, count, offset, 1);
}

static int sync_common(const char *name, int fd, int data_only) {
  int (*real_sync)(int) = next(data_only ? "fdatasync" : "fsync");
  if (is_tracked(fd) && counted(name, fd_target(fd))) {
    const int code = failing_errno();
    if (code != 0) return fail(name, code);
  }
  return real_sync(fd);
}

int fsync(int fd) { return sync_common("fsync", fd, 0); }
int fdatasync(int fd) { return sync_common("fdatasync", fd, 1); }

int close(int fd) {
  int (*real_close)(int) = next("close");
  if (!is_tracked(fd)) return real_close(fd);
  const int broken = counted("close", fd_target(fd));
  tracked[fd][0] = '\0';
  /* Linux releases the descriptor even when close reports an error. */
  const int result = real_close(fd);
  if (broken && failing_errno() != 0) return fail("close", failing_errno());
  return result;
}

int flock(int fd, int operation) {
  int (*real_flock)(int, int) = next("flock");
  if (is_tracked(fd) && counted("flock", fd_target(fd))) {
    const int code = failing_errno();
    if (code != 0) return fail("flock", code);
  }
  return real_flock(fd, operation);
}

int fchmod(int fd, mode_t mode) {
  int (*real_fchmod)(int, mode_t) = next("fchmod");
  if (is_tracked(fd) && counted("fchmod", fd_target(fd))) {
    const int code = failing_errno();
    if (code != 0) return fail("fchmod", code);
  }
  return real_fchmod(fd, mode);
}

/* Every rename the programs make is of the ledger. */
static int rename_common(const char *name, int from_dir, const char *from, int to_dir,
                         const char *to, unsigned flags) {
  int (*real_renameat2)(int, const char *, int, const char *, unsigned) = next("renameat2");
  if (counted(name, to)) {
    const int code = failing_errno();
    if (code != 0) return fail(name, code);
  }
  return real_renameat2(from_dir, from, to_dir, to, flags);
}

int rename(const char *from, const char *to) {
  return rename_common("rename", AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  return rename_common("renameat", from_dir, from, to_dir, to, 0);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
  return rename_common("renameat2", from_dir, from, to_dir, to, flags);
}
