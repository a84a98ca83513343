/* CRASH_RECORD: each call that changes a watched file or name, forces one to
 * disk, or says something to the seller, as one JSON line, for
 * crash_states.py to build the states a power cut could leave. */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "shim.h"

/* One JSON line, built up in a growing buffer. */
struct line {
  /* `text` holds no terminator: `len` bytes are used out of `room` allocated. */
  char* text;
  size_t len, room;
};

static void put(struct line* l, const char* bytes, size_t len) {
  /* `room` starts at 512 and doubles until the line fits with one byte spare; for example, `len`
     500 plus 30 needs 531, so `room` grows to 1024. */
  if (l->len + len + 1 > l->room) {
    size_t room = l->room != 0 ? l->room : 512;
    while (l->len + len + 1 > room) room *= 2;
    char* grown = realloc(l->text, room);
    /* When memory runs out, the process ends rather than write a partial line. */
    if (grown == NULL) abort();
    l->text = grown;
    l->room = room;
  }
  memcpy(l->text + l->len, bytes, len);
  l->len += len;
}

static void putf(struct line* l, const char* fmt, ...) {
  char buffer[256];
  va_list args;
  va_start(args, fmt);
  const int len = vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  /* `vsnprintf` returns the full length it wanted, so longer output is cut to 255 bytes: a
     300-character result adds only its first 255. */
  if (len > 0) put(l, buffer, (size_t)len < sizeof buffer ? (size_t)len : sizeof buffer - 1);
}

/* A JSON string; bytes beyond ASCII as \u00XX, so that the reader gets each
 * byte back as one Latin-1 character. */
static void put_quoted(struct line* l, const char* s) {
  put(l, "\"", 1);
  for (const unsigned char* p = (const unsigned char*)s; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') {
      char escaped[2] = {'\\', (char)*p};
      put(l, escaped, 2);
    } else if (*p < 0x20 || *p >= 0x7f) {
      putf(l, "\\u%04x", *p);
    } else {
      put(l, (const char*)p, 1);
    }
  }
  put(l, "\"", 1);
}

static void put_string(struct line* l, const char* key, const char* s) {
  putf(l, ",\"%s\":", key);
  put_quoted(l, s);
}

static void put_name(struct line* l, const char* key, const struct name* n) {
  put_string(l, key, n->dir);
  char key_base[32];
  /* With key "path" the second field becomes "path_base", and with "to" it becomes "to_base". */
  snprintf(key_base, sizeof key_base, "%s_base", key);
  put_string(l, key_base, n->base);
}

int recording(void) {
  /* Read on every record call, so setting or clearing the variable during a run takes effect at
     once. */
  const char* path = getenv("CRASH_RECORD");
  return path != NULL && *path != '\0';
}

static void begin(struct line* l, const char* op, long result, int error) {
  memset(l, 0, sizeof *l);
  /* errno is written only for a negative result and is 0 otherwise, so a stale errno left after a
     success never shows. */
  putf(l, "{\"op\":\"%s\",\"result\":%ld,\"errno\":%d", op, result, result < 0 ? error : 0);
}

static void finish(struct line* l) {
  put(l, "}\n", 2);
  /* The line is built outside the lock, and the lock is held only for the append, so lines from
     several threads never interleave. */
  with_lock(1);
  append_to("CRASH_RECORD", l->text, l->len);
  with_lock(0);
  free(l->text);
}

/* What the file open at `fd` is now: inode, type, mode, owner and size. */
static void put_file(struct line* l, int fd) {
  struct stat info;
  /* When `fstat` fails, nothing is added: no inode, and no xattrs array either. */
  if (fstat(fd, &info) != 0) return;
  putf(l, ",\"ino\":%llu,\"type\":\"%s\",\"mode\":%u,\"uid\":%u,\"gid\":%u,\"size\":%lld",
       (unsigned long long)info.st_ino,
       S_ISDIR(info.st_mode)   ? "dir"
       : S_ISREG(info.st_mode) ? "file"
                               : "other",
       (unsigned)(info.st_mode & 07777), (unsigned)info.st_uid, (unsigned)info.st_gid,
       (long long)info.st_size);
  /* Its extended attributes (access control lists among them), each as
   * [name, value in hex]: a rewrite must keep them as it keeps the mode. */
  char names[4096], value[4096];
  /* The names come NUL-separated; a list that fails or exceeds 4096 bytes gives `listed` below 0,
     so the array stays empty. */
  const ssize_t listed = flistxattr(fd, names, sizeof names);
  put(l, ",\"xattrs\":[", 11);
  static const char hex[] = "0123456789abcdef";
  /* Each step moves past one name and its NUL. */
  for (ssize_t at = 0; listed > 0 && at < listed; at += (ssize_t)strlen(names + at) + 1) {
    const ssize_t got = fgetxattr(fd, names + at, value, sizeof value);
    /* An attribute whose value cannot be read, for example one longer than 4096 bytes, is left
       out. */
    if (got < 0) continue;
    /* A comma is put before every entry except the first, found by the line still ending in '['. */
    if (l->text[l->len - 1] != '[') put(l, ",", 1);
    put(l, "[", 1);
    put_quoted(l, names + at);
    put(l, ",\"", 2);
    for (ssize_t i = 0; i < got; ++i) {
      const char digits[2] = {hex[(unsigned char)value[i] >> 4], hex[(unsigned char)value[i] & 15]};
      put(l, digits, 2);
    }
    put(l, "\"]", 2);
  }
  put(l, "]", 1);
}

/* The bytes now at [offset, offset + length) of the file open at `fd`, read
 * through a descriptor of our own (the program's may be write-only). */
static void put_bytes(struct line* l, int fd, off_t offset, size_t length) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  /* The file is read through `/proc/self/fd`, so the bytes come through a descriptor of the shim's
     own, and `pread` leaves the program's offset where it was. */
  const int own = real_openat(AT_FDCWD, proc, O_RDONLY | O_CLOEXEC, 0);
  put(l, ",\"data\":\"", 9);
  static const char hex[] = "0123456789abcdef";
  char buffer[4096], text[2 * sizeof buffer];
  size_t done = 0;
  /* If the open fails, data is an empty string; a short read or end of file stops early, so data
     can be shorter than `result`. */
  while (own >= 0 && done < length) {
    size_t room = length - done < sizeof buffer ? length - done : sizeof buffer;
    const ssize_t got = real_pread(own, buffer, room, offset + (off_t)done);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      text[2 * i] = hex[(unsigned char)buffer[i] >> 4];
      text[2 * i + 1] = hex[(unsigned char)buffer[i] & 15];
    }
    put(l, text, 2 * (size_t)got);
    done += (size_t)got;
  }
  put(l, "\"", 1);
  if (own >= 0) real_close(own);
}

void record_open(const char* op, const struct name* n, int flags, int fd, int error) {
  if (!recording()) return;
  struct line l;
  begin(&l, op, fd, error);
  put_name(&l, "path", n);
  putf(&l, ",\"flags\":%d", flags);
  if (fd >= 0) {
    char proc[64], real[PATH_MAX];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    /* The `/proc` link gives the path the kernel resolved; one byte is kept back for the NUL. */
    const ssize_t len = real_readlink(proc, real, sizeof real - 1);
    if (len > 0) {
      real[len] = '\0';
      put_string(&l, "real", real);
    }
    putf(&l, ",\"fd\":%d", fd);
    put_file(&l, fd);
  }
  finish(&l);
}

void record_data(const char* op, int fd, off_t offset, ssize_t result, int error) {
  /* Only descriptors the shim tracks are recorded; any others are skipped. */
  if (!recording() || !is_tracked(fd)) return;
  struct line l;
  begin(&l, op, (long)result, error);
  putf(&l, ",\"fd\":%d,\"offset\":%lld", fd, (long long)offset);
  /* Bytes are read back only when the call moved some, from the offset passed in. */
  if (result > 0) put_bytes(&l, fd, offset, (size_t)result);
  put_file(&l, fd);
  finish(&l);
}

void record_fd(const char* op, int fd, long result, int error) {
  if (!recording() || !is_tracked(fd)) return;
  struct line l;
  begin(&l, op, result, error);
  putf(&l, ",\"fd\":%d,\"is_dir\":%d", fd, tracked_dir(fd));
  /* A close record carries no file state, only the descriptor and whether it is a folder. */
  if (strcmp(op, "close") != 0) put_file(&l, fd);
  finish(&l);
}

void record_names(const char* op, const struct name* from, const struct name* to, long result,
                  int error, const char* extra) {
  if (!recording()) return;
  struct line l;
  begin(&l, op, result, error);
  if (from != NULL) put_name(&l, "path", from);
  if (to != NULL) put_name(&l, "to", to);
  if (extra != NULL) put(&l, extra, strlen(extra));
  finish(&l);
}

void record_path_file(const char* op, const struct name* n, int follow, long result, int error) {
  if (!recording()) return;
  char extra[256] = "";
  /* The file is described only after a success, by its joined dir/base path; `follow` chooses
     `stat` over `lstat`. If that fails, the record holds just the names. */
  if (result == 0) {
    struct stat info;
    char whole[PATH_MAX + NAME_MAX + 2];
    join(whole, sizeof whole, n->dir, "/", n->base);
    if ((follow ? stat(whole, &info) : lstat(whole, &info)) == 0) {
      snprintf(extra, sizeof extra, ",\"ino\":%llu,\"mode\":%u,\"uid\":%u,\"gid\":%u,\"size\":%lld",
               (unsigned long long)info.st_ino, (unsigned)(info.st_mode & 07777),
               (unsigned)info.st_uid, (unsigned)info.st_gid, (long long)info.st_size);
    }
  }
  record_names(op, n, NULL, result, error, extra);
}

void record_said(int fd, size_t count) {
  if (!recording()) return;
  struct line l;
  /* For "say", the result field holds the byte count, and errno is always 0. */
  begin(&l, "say", (long)count, 0);
  putf(&l, ",\"fd\":%d", fd);
  finish(&l);
}

void record_symlink(const struct name* n, const char* target, long result, int error) {
  if (!recording()) return;
  struct line l;
  begin(&l, "symlink", result, error);
  put_name(&l, "path", n);
  put_string(&l, "target", target);
  finish(&l);
}

void record_dup(int from, int fd) {
  if (!recording()) return;
  struct line l;
  /* Here the result is the new descriptor. */
  begin(&l, "dup", fd, 0);
  putf(&l, ",\"from\":%d,\"fd\":%d", from, fd);
  finish(&l);
}

void record_sync(void) {
  if (!recording()) return;
  struct line l;
  begin(&l, "sync", 0, 0);
  finish(&l);
}
