/* The shim's calls on names: renames, removals, links and folders, which a
 * power cut may or may not have kept until their folder is forced to disk,
 * and the resolving of links, a step a writer can fail at. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shim.h"

/* A call on one or two names, counted when either is watched. */
static int name_call(const char* call, int from_dir, const char* from, int to_dir, const char* to,
                     int* counted_now, struct name* a, struct name* b) {
  /* watched_path receives `a` even when it says no; `rename_common` later reads `b.base` and the
     record reads both structs, so the second name must reach `watched_path` whenever there is one. */
  const int watched_a = watched_path(from_dir, from, a);
  /* With `to` NULL, as in unlink, mkdir and symlink, `b` may be NULL; the `&&` keeps it from ever
     reaching `watched_path`. */
  const int watched_b = to != NULL && watched_path(to_dir, to, b);
  if (!watched_a && !watched_b) return 0;
  /* A rename or link is reported by the name it makes. */
  *counted_now = counted_name(call, to != NULL ? b : a);
  return 1;
}

static int rename_common(const char* call, int from_dir, const char* from, int to_dir,
                         const char* to, unsigned flags) {
  /* Every entry point ends in `renameat2`, so rename and renameat reach it with flags 0; an
     unwatched rename passes straight through, neither counted nor recorded. */
  int (*real)(int, const char*, int, const char*, unsigned) = next("renameat2");
  struct name a, b;
  int counted_now = 0;
  if (!name_call(call, from_dir, from, to_dir, to, &counted_now, &a, &b)) {
    return real(from_dir, from, to_dir, to, flags);
  }
  /* `breaks` decides from the call's name and its count whether this call fails; a nonzero code
     comes back as errno with -1, and the real rename is then neither made nor recorded. */
  const int code = breaks(call, counted_now);
  if (code != 0) {
    errno = code;
    return -1;
  }
  /* CRASH_LATE_LINE: another program that opened the ledger before this
   * rename appends that line to it just after, so that it lands in the file
   * the rename replaced. Not recorded: the call is not this program's. */
  const char* late = getenv("CRASH_LATE_LINE");
  int late_fd = -1;
  char whole[PATH_MAX + NAME_MAX + 2];
  /* The late line is only armed when the destination's base name is the ledger and `join` succeeds
     in building its full path into `whole`. */
  if (late != NULL && *late != '\0' && strcmp(b.base, "keys-issued.jsonl") == 0 &&
      join(whole, sizeof whole, b.dir, "/", b.base)) {
    late_fd = real_openat(AT_FDCWD, whole, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    untrack(late_fd);
  }
  const int result = real(from_dir, from, to_dir, to, flags);
  /* errno is saved straight after the real call, because the late writes, the close, `snprintf`
     and `record_names` can change it; it is put back so that the caller sees the rename's own
     error. */
  const int error = errno;
  if (late_fd >= 0) {
    /* The late line is written only after a rename that succeeded; after a failed one the
       descriptor is just closed. */
    if (result == 0) {
      (void)real_write(late_fd, late, strlen(late));
      (void)real_write(late_fd, "\n", 1);
    }
    real_close(late_fd);
  }
  char extra[64];
  /* The flags are added after the names as a JSON fragment, for example `,"flags":0` for a plain
     rename. */
  snprintf(extra, sizeof extra, ",\"flags\":%u", flags);
  /* All three entry points record as "rename", failures included, with the real call's result and
     saved errno. */
  record_names("rename", &a, &b, result, error, extra);
  errno = error;
  return result;
}

int rename(const char* from, const char* to) {
  return rename_common("rename", AT_FDCWD, from, AT_FDCWD, to, 0);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return rename_common("renameat", from_dir, from, to_dir, to, 0);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  return rename_common("renameat2", from_dir, from, to_dir, to, flags);
}

static int unlink_common(const char* call, int dirfd, const char* path, int flags) {
  /* unlink, unlinkat, rmdir and remove all reach `unlinkat`; rmdir, and remove on a directory,
     pass `AT_REMOVEDIR`. */
  int (*real)(int, const char*, int) = next("unlinkat");
  struct name n;
  int counted_now = 0;
  if (!name_call(call, dirfd, path, AT_FDCWD, NULL, &counted_now, &n, NULL)) {
    return real(dirfd, path, flags);
  }
  const int code = breaks(call, counted_now);
  if (code != 0) {
    errno = code;
    return -1;
  }
  const int result = real(dirfd, path, flags);
  const int error = errno;
  /* All four entry points record as "unlink", and the flags are not in the record, so an rmdir
     reads the same as a file removal. */
  record_names("unlink", &n, NULL, result, error, NULL);
  errno = error;
  return result;
}

int unlink(const char* path) {
  return unlink_common("unlink", AT_FDCWD, path, 0);
}
int unlinkat(int dirfd, const char* path, int flags) {
  return unlink_common("unlinkat", dirfd, path, flags);
}
int rmdir(const char* path) {
  return unlink_common("rmdir", AT_FDCWD, path, AT_REMOVEDIR);
}
/* The C library's remove() calls its own unlink, which a preload never sees. */
int remove(const char* path) {
  struct stat info;
  /* `lstat` does not follow links, so a link to a directory is removed as a link; when `lstat`
     fails, `is_dir` is 0 and `unlinkat` reports the error. */
  const int is_dir = lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
  return unlink_common("remove", AT_FDCWD, path, is_dir ? AT_REMOVEDIR : 0);
}

static int link_common(const char* call, int from_dir, const char* from, int to_dir, const char* to,
                       int flags) {
  /* `link` reaches `linkat` with flags 0, so a symbolic-link source is linked itself, not its
     target. */
  int (*real)(int, const char*, int, const char*, int) = next("linkat");
  struct name a, b;
  int counted_now = 0;
  if (!name_call(call, from_dir, from, to_dir, to, &counted_now, &a, &b)) {
    return real(from_dir, from, to_dir, to, flags);
  }
  const int code = breaks(call, counted_now);
  if (code != 0) {
    errno = code;
    return -1;
  }
  const int result = real(from_dir, from, to_dir, to, flags);
  const int error = errno;
  char extra[64];
  /* The follow flag is recorded as 0 or 1, for example `,"follow":1` for linkat with
     `AT_SYMLINK_FOLLOW`. */
  snprintf(extra, sizeof extra, ",\"follow\":%d", (flags & AT_SYMLINK_FOLLOW) != 0);
  record_names("link", &a, &b, result, error, extra);
  errno = error;
  return result;
}

int link(const char* from, const char* to) {
  return link_common("link", AT_FDCWD, from, AT_FDCWD, to, 0);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return link_common("linkat", from_dir, from, to_dir, to, flags);
}

static int symlink_common(const char* call, const char* target, int dirfd, const char* path) {
  int (*real)(const char*, int, const char*) = next("symlinkat");
  struct name n;
  int counted_now = 0;
  /* Whether the call is watched depends on the new link's own name; the target is never checked. */
  if (!name_call(call, dirfd, path, AT_FDCWD, NULL, &counted_now, &n, NULL)) {
    return real(target, dirfd, path);
  }
  const int code = breaks(call, counted_now);
  if (code != 0) {
    errno = code;
    return -1;
  }
  const int result = real(target, dirfd, path);
  const int error = errno;
  /* The target goes into the record as the text given, not resolved. */
  record_symlink(&n, target, result, error);
  errno = error;
  return result;
}

int symlink(const char* target, const char* path) {
  return symlink_common("symlink", target, AT_FDCWD, path);
}
int symlinkat(const char* target, int dirfd, const char* path) {
  return symlink_common("symlinkat", target, dirfd, path);
}

static int mkdir_common(const char* call, int dirfd, const char* path, mode_t mode) {
  int (*real)(int, const char*, mode_t) = next("mkdirat");
  struct name n;
  int counted_now = 0;
  if (!name_call(call, dirfd, path, AT_FDCWD, NULL, &counted_now, &n, NULL)) {
    return real(dirfd, path, mode);
  }
  const int code = breaks(call, counted_now);
  if (code != 0) {
    errno = code;
    return -1;
  }
  const int result = real(dirfd, path, mode);
  const int error = errno;
  /* Passing follow 0 makes `record_path_file` lstat the new folder after a success, adding its
     inode, mode and owner. */
  record_path_file("mkdir", &n, 0, result, error);
  errno = error;
  return result;
}

int mkdir(const char* path, mode_t mode) {
  return mkdir_common("mkdir", AT_FDCWD, path, mode);
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  return mkdir_common("mkdirat", dirfd, path, mode);
}

/* Resolving links: read only, but a step a writer can fail at. */

ssize_t readlink(const char* path, char* buffer, size_t size) {
  struct name n;
  /* Both the pass-through and the watched call go through `real_readlink`, while `readlinkat`
     looks its real function up with `next`. */
  if (!watched_path(AT_FDCWD, path, &n)) return real_readlink(path, buffer, size);
  /* Resolution can be made to fail, but it is never recorded, since it changes nothing on disk. */
  const int code = breaks("readlink", counted_name("readlink", &n));
  if (code != 0) {
    errno = code;
    return -1;
  }
  return real_readlink(path, buffer, size);
}

ssize_t readlinkat(int dirfd, const char* path, char* buffer, size_t size) {
  ssize_t (*real)(int, const char*, char*, size_t) = next("readlinkat");
  struct name n;
  if (!watched_path(dirfd, path, &n)) return real(dirfd, path, buffer, size);
  const int code = breaks("readlinkat", counted_name("readlinkat", &n));
  if (code != 0) {
    errno = code;
    return -1;
  }
  return real(dirfd, path, buffer, size);
}

char* realpath(const char* path, char* resolved) {
  struct name n;
  if (!watched_path(AT_FDCWD, path, &n)) return real_realpath(path, resolved);
  const int code = breaks("realpath", counted_name("realpath", &n));
  if (code != 0) {
    errno = code;
    return NULL;
  }
  return real_realpath(path, resolved);
}

char* canonicalize_file_name(const char* path) {
  /* Routed through `realpath` with NULL, so it is counted and failed under "realpath", and the C
     library's realpath returns a newly allocated string. */
  return realpath(path, NULL);
}
