// The few operating-system services the ledger needs, behind one interface so
// that the rest of the library does not know which system it runs on.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger::platform {

// Whole seconds since 1970-01-01 UTC, rounded down; negative before 1970.
std::int64_t clock_secs();

// "{system's description} (os error {code})".
IoError os_error(int code);

// The whole content of a regular file; nothing when the file is absent, is
// not a regular file (a FIFO or device would block or never end), or cannot
// be read.
std::optional<std::string> read_regular_file(const char* path);

// An open file, closed when dropped. Call close() to learn whether the close
// itself failed; after that the object holds nothing.
class File {
 public:
  File() = default;
  explicit File(int handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Writes every byte: short writes are continued and interrupted ones
  // repeated; a write that writes nothing is an error.
  std::expected<void, IoError> write_all(std::string_view bytes);
  // Forces the file's data to stable storage.
  std::expected<void, IoError> sync();
  std::expected<void, IoError> close();
  // The file's last byte, or nothing when it is empty.
  std::expected<std::optional<char>, IoError> last_byte();

 private:
  int release() {
    const int h = handle_;
    handle_ = -1;
    return h;
  }
  int handle_ = -1;
};

// Creates or truncates `path` for writing. When `mode_source` names a regular
// file, the new file takes its permission bits.
std::expected<File, IoError> create_for_rewrite(const char* path, const char* mode_source);

struct AppendFile {
  File file;
  bool created;
};
// Opens a regular file for appending, creating it when absent.
std::expected<AppendFile, IoError> open_for_append(const char* path);

// Renames `from` over `to` in one step.
std::expected<void, IoError> rename_replace(const char* from, const char* to);

// Forces the directory holding relative `path` (the current one) to stable
// storage, so that a rename or a new name in it survives a crash.
std::expected<void, IoError> sync_directory();

}  // namespace vendor_ledger::platform
