/* The shim's core: the real calls it makes itself, which names are watched,
 * the descriptors opened on them, and the one fault chosen to break. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "shim.h"

#define MAX_FD 1024
#define MAX_WATCHED 8

/* What each tracked descriptor was opened as; name empty when not tracked. */
struct tracked_fd {
  char name[PATH_MAX]; /* as FAULT_REPORT shows it */
  int is_dir;
};
static struct tracked_fd tracked[MAX_FD];

static char watched[MAX_WATCHED][PATH_MAX];
static int watched_count;
static char working[PATH_MAX];
static long calls;
static int disk_full;
static pthread_once_t once = PTHREAD_ONCE_INIT;
/* The reading threads of `sales` call pread at once; the counter, the
 * descriptor table and the reports are kept whole between them. */
static pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

void* next(const char* name) {
  return dlsym(RTLD_NEXT, name);
}

/* ---- The real calls, used by the shim itself so that it never counts its
 * own work ------------------------------------------------------------- */

int real_openat(int dirfd, const char* path, int flags, mode_t mode) {
  int (*f)(int, const char*, int, ...) = next("openat");
  return f(dirfd, path, flags, mode);
}
int real_close(int fd) {
  int (*f)(int) = next("close");
  return f(fd);
}
ssize_t real_write(int fd, const void* buffer, size_t count) {
  ssize_t (*f)(int, const void*, size_t) = next("write");
  return f(fd, buffer, count);
}
ssize_t real_pread(int fd, void* buffer, size_t count, off_t offset) {
  ssize_t (*f)(int, void*, size_t, off_t) = next("pread");
  return f(fd, buffer, count, offset);
}
ssize_t real_readlink(const char* path, char* buffer, size_t size) {
  ssize_t (*f)(const char*, char*, size_t) = next("readlink");
  return f(path, buffer, size);
}
char* real_realpath(const char* path, char* resolved) {
  char* (*f)(const char*, char*) = next("realpath");
  return f(path, resolved);
}

int join(char* into, size_t size, const char* a, const char* sep, const char* b) {
  const size_t la = strlen(a), ls = b != NULL ? strlen(sep) : 0, lb = b != NULL ? strlen(b) : 0;
  if (la + ls + lb + 1 > size) {
    into[0] = '\0';
    return 0;
  }
  memmove(into, a, la);
  memcpy(into + la, sep, ls);
  if (b != NULL) memcpy(into + la + ls, b, lb);
  into[la + ls + lb] = '\0';
  return 1;
}

/* ---- Which names are watched ------------------------------------------ */

static void start(void) {
  int saved = errno;
  if (getcwd(working, sizeof working) == NULL) working[0] = '\0';
  char resolved[PATH_MAX];
  if (working[0] != '\0' && real_realpath(working, resolved) != NULL) {
    join(working, sizeof working, resolved, "", NULL);
  }
  const char* dirs = getenv("FAULT_DIRS");
  if (dirs == NULL || *dirs == '\0') dirs = working;
  while (*dirs != '\0' && watched_count < MAX_WATCHED) {
    const char* end = strchr(dirs, ':');
    size_t len = end != NULL ? (size_t)(end - dirs) : strlen(dirs);
    char dir[PATH_MAX];
    if (len < sizeof dir) {
      memcpy(dir, dirs, len);
      dir[len] = '\0';
      if (real_realpath(dir, resolved) != NULL)
        join(watched[watched_count++], PATH_MAX, resolved, "", NULL);
    }
    dirs += len;
    if (*dirs == ':') ++dirs;
  }
  errno = saved;
}

static int is_watched(const char* dir) {
  for (int i = 0; i < watched_count; ++i) {
    if (strcmp(watched[i], dir) == 0) return 1;
  }
  return 0;
}

static int resolve(int dirfd, const char* path, struct name* out) {
  char full[2 * PATH_MAX];
  out->watched = 0;
  out->dir[0] = out->base[0] = '\0';
  if (path == NULL || *path == '\0') return 0;
  if (path[0] == '/') {
    if (!join(full, sizeof full, path, "", NULL)) return 0;
  } else {
    char from[PATH_MAX];
    if (dirfd == AT_FDCWD) {
      if (getcwd(from, sizeof from) == NULL) return 0;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      const ssize_t len = real_readlink(link, from, sizeof from - 1);
      if (len < 0) return 0;
      from[len] = '\0';
    }
    if (!join(full, sizeof full, from, "/", path)) return 0;
  }
  size_t len = strlen(full);
  while (len > 1 && full[len - 1] == '/') full[--len] = '\0';
  char* slash = strrchr(full, '/');
  const char* base = slash + 1;
  char resolved[PATH_MAX];
  if (strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
    if (real_realpath(full, resolved) == NULL) return 0;
    join(out->dir, sizeof out->dir, resolved, "", NULL);
    out->watched = is_watched(out->dir);
    return 1;
  }
  if (strlen(base) > NAME_MAX) return 0;
  join(out->base, sizeof out->base, base, "", NULL);
  if (slash == full) {
    join(out->dir, sizeof out->dir, "/", "", NULL);
  } else {
    *slash = '\0';
    if (real_realpath(full, resolved) == NULL) return 0;
    join(out->dir, sizeof out->dir, resolved, "", NULL);
  }
  out->watched = is_watched(out->dir);
  /* A watched folder named by its own path is watched too. */
  if (!out->watched) {
    char whole[PATH_MAX];
    if (join(whole, sizeof whole, strcmp(out->dir, "/") == 0 ? "" : out->dir, "/", out->base) &&
        is_watched(whole)) {
      join(out->dir, sizeof out->dir, whole, "", NULL);
      out->base[0] = '\0';
      out->watched = 1;
    }
  }
  return 1;
}

void shown(const struct name* n, char* into, size_t size) {
  if (strcmp(n->dir, working) == 0) {
    join(into, size, n->base[0] != '\0' ? n->base : ".", "", NULL);
  } else {
    join(into, size, n->dir, "/", n->base[0] != '\0' ? n->base : NULL);
  }
}

int watched_path(int dirfd, const char* path, struct name* n) {
  pthread_once(&once, start);
  return resolve(dirfd, path, n) && n->watched;
}

int is_tracked(int fd) {
  return fd >= 0 && fd < MAX_FD && tracked[fd].name[0] != '\0';
}

void track(int fd, const struct name* n, int is_dir) {
  if (fd < 0 || fd >= MAX_FD) return;
  pthread_mutex_lock(&lock);
  shown(n, tracked[fd].name, sizeof tracked[fd].name);
  tracked[fd].is_dir = is_dir;
  pthread_mutex_unlock(&lock);
}

void untrack(int fd) {
  if (fd < 0 || fd >= MAX_FD) return;
  pthread_mutex_lock(&lock);
  tracked[fd].name[0] = '\0';
  pthread_mutex_unlock(&lock);
}

const char* fd_target(int fd) {
  return is_tracked(fd) ? tracked[fd].name : "?";
}

int tracked_dir(int fd) {
  return is_tracked(fd) && tracked[fd].is_dir;
}

void track_copy(int from, int fd) {
  if (fd < 0 || fd >= MAX_FD) return;
  pthread_mutex_lock(&lock);
  if (is_tracked(from)) {
    tracked[fd] = tracked[from];
  } else {
    tracked[fd].name[0] = '\0';
  }
  pthread_mutex_unlock(&lock);
}

void with_lock(int take) {
  if (take) {
    pthread_mutex_lock(&lock);
  } else {
    pthread_mutex_unlock(&lock);
  }
}

/* ---- FAULT_REPORT and FAULT_AT ----------------------------------------- */

/* Appends `len` bytes to the file named by `variable`; one write to an
 * O_APPEND file goes in whole. */
void append_to(const char* variable, const char* text, size_t len) {
  const char* path = getenv(variable);
  if (path == NULL || *path == '\0') return;
  const int saved = errno;
  const int fd = real_openat(AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) abort();
  if (real_write(fd, text, len) != (ssize_t)len) abort();
  real_close(fd);
  errno = saved;
}

static void report(const char* fmt, long n, const char* name, const char* what) {
  char line[PATH_MAX + 128];
  int len = snprintf(line, sizeof line, fmt, n, name, what);
  if (len < 0) return;
  if ((size_t)len >= sizeof line) len = sizeof line - 1;
  append_to("FAULT_REPORT", line, (size_t)len);
}

static const char* kind(void) {
  const char* k = getenv("FAULT_KIND");
  return k != NULL ? k : "eio";
}

/* Counts one call on a watched name; true when this is the one to break. */
int counted(const char* name, const char* target) {
  pthread_mutex_lock(&lock);
  const long n = ++calls;
  report("call %ld %s %s\n", n, name, target);
  pthread_mutex_unlock(&lock);
  const char* at = getenv("FAULT_AT");
  if (at == NULL || atol(at) != n) return 0;
  /* FAULT_KIND=stop breaks nothing: the process stops itself before the
   * call, so that a test can act (send a signal, say) at exactly this
   * point, then let it go on with SIGCONT. */
  if (strcmp(kind(), "stop") == 0) {
    raise(SIGSTOP);
    return 0;
  }
  return 1;
}

int counted_name(const char* call, const struct name* n) {
  char target[PATH_MAX];
  shown(n, target, sizeof target);
  return counted(call, target);
}

/* Records that the chosen call was broken; a kind that does not apply to
 * it (a short write of one byte, say) leaves it alone and unrecorded. */
void injected(const char* name) {
  report("fault %ld %s %s\n", calls, name, kind());
}

/* The errno of a failing kind; 0 for the kinds that do not fail the call. */
int failing_errno(void) {
  const char* k = kind();
  if (strcmp(k, "eio") == 0) return EIO;
  if (strcmp(k, "enospc") == 0) return ENOSPC;
  if (strcmp(k, "enolck") == 0) return ENOLCK;
  if (strcmp(k, "eintr") == 0) return EINTR;
  if (strcmp(k, "enotsup") == 0) return ENOTSUP;
  return 0;
}

int fail(const char* name, int code) {
  injected(name);
  errno = code;
  return -1;
}

/* For a call that only succeeds or fails: the errno to fail it with when it
 * is the chosen one, else 0. */
int breaks(const char* call, int counted_now) {
  if (!counted_now) return 0;
  const int code = failing_errno();
  if (code != 0) injected(call);
  return code;
}

int broken_write(const char* name, int fd, size_t* count, ssize_t* result) {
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
