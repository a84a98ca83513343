/* What the program says: the moment it tells the seller something, which
 * crash_states.py holds the ledger to. Writes to standard output and error
 * through write() are noted in fault_shim.c. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "shim.h"

/* The C library's stdio writes through its own write, which a preload never
 * sees: a program's words to standard output or error are noted where it
 * hands them over. */
static void said_on(FILE* stream, size_t count) {
  if (count == 0 || (stream != stdout && stream != stderr)) return;
  record_said(stream == stdout ? STDOUT_FILENO : STDERR_FILENO, count);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  size_t (*real)(const void*, size_t, size_t, FILE*) = next("fwrite");
  const size_t done = real(buffer, size, count, stream);
  said_on(stream, done * size);
  return done;
}

int fputs(const char* text, FILE* stream) {
  int (*real)(const char*, FILE*) = next("fputs");
  const int result = real(text, stream);
  if (result >= 0) said_on(stream, strlen(text));
  return result;
}

int puts(const char* text) {
  int (*real)(const char*) = next("puts");
  const int result = real(text);
  if (result >= 0) said_on(stdout, strlen(text) + 1);
  return result;
}

int vfprintf(FILE* stream, const char* format, va_list args) {
  int (*real)(FILE*, const char*, va_list) = next("vfprintf");
  const int result = real(stream, format, args);
  if (result > 0) said_on(stream, (size_t)result);
  return result;
}

int fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vfprintf(stream, format, args);
  va_end(args);
  return result;
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vfprintf(stdout, format, args);
  va_end(args);
  return result;
}

int vprintf(const char* format, va_list args) {
  return vfprintf(stdout, format, args);
}
