/* What the parts of the preloaded shim share; fault_shim.c says what the
 * shim does. Nothing here is exported: only the calls it stands in for are. */
#pragma once

#include <limits.h>
#include <stddef.h>
#include <sys/types.h>

#pragma GCC visibility push(hidden)

/* ---- shim_core.c: the real calls, the watched names, the chosen fault ---- */

void* next(const char* name);
int real_openat(int dirfd, const char* path, int flags, mode_t mode);
int real_close(int fd);
ssize_t real_write(int fd, const void* buffer, size_t count);
ssize_t real_pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t real_readlink(const char* path, char* buffer, size_t size);
char* real_realpath(const char* path, char* resolved);

/* `a`, then `sep` and `b` when `b` is given, into `into`; false (and an
 * empty text) when they do not fit. */
int join(char* into, size_t size, const char* a, const char* sep, const char* b);

/* A name as the system sees it: the real folder that holds it (links in the
 * folder's path resolved) and the last component, not followed. An empty
 * `base` stands for the folder itself ("." or a path ending in one). */
struct name {
  char dir[PATH_MAX];
  char base[NAME_MAX + 1];
  int watched;
};

/* Whether `path` (relative to `dirfd`) names something in a watched folder,
 * or the folder itself; `n` is filled in either way. */
int watched_path(int dirfd, const char* path, struct name* n);
/* The name FAULT_REPORT gives: relative to the working folder when in it. */
void shown(const struct name* n, char* into, size_t size);

/* Descriptors opened on watched names. */
int is_tracked(int fd);
int tracked_dir(int fd);
void track(int fd, const struct name* n, int is_dir);
void track_copy(int from, int fd);
void untrack(int fd);
const char* fd_target(int fd);

/* Appends `len` bytes to the file named by environment variable `variable`,
 * if it names one; one write to an O_APPEND file goes in whole. */
void append_to(const char* variable, const char* text, size_t len);
void with_lock(int take);

/* Counts one call on a watched name; true when it is the one to break. */
int counted(const char* call, const char* target);
int counted_name(const char* call, const struct name* n);
/* The errno of the chosen kind of fault; 0 for a kind that does not fail
 * the call (short, zero, full). */
int failing_errno(void);
/* Notes that the chosen call was broken; a kind that does not apply to it
 * (a short write of one byte, say) leaves it alone and unnoted. */
void injected(const char* call);
/* Notes the injected fault and fails with `code`: returns -1. */
int fail(const char* call, int code);
/* For a call that only succeeds or fails: the errno to fail it with when it
 * is the chosen one (the fault noted), else 0. */
int breaks(const char* call, int counted_now);
/* Breaks a call that writes to tracked `fd` when it is the chosen one.
 * Returns 1 when the call must return `*result` at once; 0 when it goes on
 * with `*count` bytes (halved for a short write). */
int broken_write(const char* call, int fd, size_t* count, ssize_t* result);

/* ---- shim_record.c: CRASH_RECORD, one JSON line a call -------------------
 * Every line has "op", "result" and "errno"; a line for a file adds what it
 * is after the call ("ino", "type", "mode", "uid", "gid", "size"); a name is
 * given as its folder ("path", "to") and last component ("path_base",
 * "to_base"). */

int recording(void);
/* An open of a watched name, with "real": where the file is, links followed. */
void record_open(const char* op, const struct name* n, int flags, int fd, int error);
/* A change of the bytes through `fd`: "offset", and "data", the bytes there
 * now, in hex. */
void record_data(const char* op, int fd, off_t offset, ssize_t result, int error);
/* A call on a descriptor: truncates, mode and owner, syncs, close. */
void record_fd(const char* op, int fd, long result, int error);
/* A call on one or two names; `extra` is more members, each after a comma. */
void record_names(const char* op, const struct name* from, const struct name* to, long result,
                  int error, const char* extra);
/* A call that changes what a name leads to (chmod, truncate, mkdir). */
void record_path_file(const char* op, const struct name* n, int follow, long result, int error);
void record_symlink(const struct name* n, const char* target, long result, int error);
void record_dup(int from, int fd);
void record_sync(void);
/* The program tells the seller something on standard output or error. */
void record_said(int fd, size_t count);

#pragma GCC visibility pop
