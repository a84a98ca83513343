// The few operating-system services the library needs, behind one interface so
// that the rest of the library does not know which system it runs on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vendor_ledger/io_error.hpp"

namespace vendor_ledger::platform {

// Whole seconds since 1970-01-01 UTC, rounded down; negative before 1970.
// Read as whole seconds, never through a finer count that 64 bits cannot
// hold for long (nanoseconds run out in 2262).
std::int64_t clock_secs();

// Whole seconds since 1970, rounded down, of a Windows clock reading:
// `ticks` of 100 ns since 1601-01-01 UTC, any 64-bit count. Divided before
// it is moved to 1970, so that no step can overflow.
constexpr std::int64_t secs_from_filetime(std::uint64_t ticks) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecsFrom1601To1970 = 11'644'473'600;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecsFrom1601To1970;
}

// "{system's description} (os error {code})".
IoError os_error(int code);

// What a copy says when its source holds fewer bytes than it was to copy.
IoError source_ended();

// Which file a file is (its device and inode, or volume and file ID), and
// which version of it: its size and when its data and its inode last
// changed. Two opens of one file have the same `file`; a write, a
// truncation or a file renamed into the name gives another version.
struct FileIdentity {
  struct Id {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    friend bool operator==(const Id&, const Id&) = default;
  } file;
  std::uint64_t size = 0;
  // In the system's own units (nanoseconds, or 100 ns on Windows), only
  // ever compared: the data's last write, and the inode's last change
  // (ChangeTime on Windows), which no program can set back and which a
  // rename sets too.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The system's own name for an open file: a descriptor on POSIX, a HANDLE
// (as an integer, so that this header needs no system header) on Windows.
// -1 is "none" on both.
#ifdef _WIN32
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif

// An open file, closed when dropped. Call close() to learn whether the close
// itself failed; after that the object holds nothing.
class File {
 public:
  File() = default;
  explicit File(NativeHandle handle) : handle_(handle) {}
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
  // Asks the system to start writing what has been written so far to
  // storage, without waiting for it, so that a later sync() has less left
  // to wait for. Only a hint: it cannot fail, and may do nothing.
  void start_writeback();
  std::expected<void, IoError> close();
  // The file's last byte, or nothing when it is empty.
  std::expected<std::optional<char>, IoError> last_byte();
  NativeHandle handle() const { return handle_; }
  std::expected<std::uint64_t, IoError> size();
  // Which file this is, and which version of it (see FileIdentity).
  std::expected<FileIdentity, IoError> identity();
  // Everything from `offset` to the end of the file.
  std::expected<std::string, IoError> read_from(std::uint64_t offset);
  // At most `room` bytes from `offset` into `into`, without moving the
  // file's own position; 0 only at the end of the file. Interrupted reads
  // are repeated.
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset, char* into, std::size_t room);
  // Writes `length` bytes of `source`, from its `offset` on, at this file's
  // position. Where the system can, the bytes never pass through this
  // process. A source that ends before them is an error.
  std::expected<void, IoError> write_copy(File& source, std::uint64_t offset, std::uint64_t length);

 private:
  // write_copy through a buffer of ours, on any system.
  std::expected<void, IoError> write_copy_by_reading(File& source, std::uint64_t offset,
                                                     std::uint64_t length);
  NativeHandle release() {
    const NativeHandle h = handle_;
    handle_ = -1;
    return h;
  }
  NativeHandle handle_ = -1;
};

// The identity of the file `path` names now, links followed; nothing when
// nothing is there. Opened without reading (a FIFO does not block it).
std::expected<std::optional<FileIdentity>, IoError> identity_of(const char* path);

// A regular file opened for reading, for a reader that goes through it a
// block at a time; nothing when the file is absent, is not a regular file,
// or cannot be opened.
std::optional<File> open_regular_file(const char* path);

// The same for a reader that tells why it read nothing: nothing when the
// file is absent; an error when it is there but is not a regular file or
// cannot be opened (a folder in its place is the system's own refusal).
std::expected<std::optional<File>, IoError> open_to_read(const char* path);

// Creates or truncates `path` for writing; a symbolic link of that name is
// refused, never followed, and a FIFO does not block the open.
std::expected<File, IoError> create_no_follow(const char* path);

// The file that `path` names, through any symbolic links: `path` itself when
// it is no link (or is absent), else the absolute path of the file the links
// lead to. A link that leads nowhere is an error, not an absent file: a writer
// that took it for one would make a new file that no one reads.
std::expected<std::string, IoError> follow_links(const std::string& path);

// What stands at a name, the name itself looked at: a symbolic link is a
// link, whatever it leads to.
enum class NameKind { absent, file, link, folder, pipe, device, socket, other };
std::expected<NameKind, IoError> name_kind(const char* path);

// Which file a name leads to (FileIdentity's `file`), looked up without
// opening it: two names lead to the same file when these are equal. An
// absent file, or a link that leads nowhere, is the system's error.
std::expected<FileIdentity::Id, IoError> file_identity(const char* path);

// Creates `path` as a new, empty file for writing, never writing into one
// that is there: a regular file or a link standing at that name is removed
// first (a hard link to another file must not be emptied, a symbolic link must
// not be followed), and the file is then created exclusively. Anything else
// there (a folder, a FIFO) is an error. The new file takes the owner, group
// and permission bits of `like` when that is a regular file; when the system
// refuses them, the new file is removed again and that is the error.
std::expected<File, IoError> create_new(const char* path, const char* like = nullptr);

// Until keep_on_signal(slot), SIGINT, SIGTERM or SIGHUP first removes `path`
// (a temporary file), then ends the process by that same signal, as it would
// have ended anyway. Only signals the program leaves at their default are
// handled. The slot to pass on, or -1 when none is free (the file is then
// only left behind). Windows has no such signals: there it does nothing.
int remove_on_signal(const char* path);
void keep_on_signal(int slot);

// This process's id, which no other running process has.
std::uint64_t process_id();

// Removes the file or link `path`; one that is not there is no error.
std::expected<void, IoError> remove_file(const char* path);

// "200 ms", "1 second", "1.5 seconds": how long something was waited for.
std::string duration_text(std::chrono::milliseconds duration);

// Opening a file under the writers' lock.
enum class LockedOpen {
  read,    // for reading; an absent file is an error
  append,  // for reading and appending; an absent file is created
};

struct LockedFile {
  File file;     // the lock lasts until the file is closed
  bool created;  // a new name was made in the directory
};

// Opens a regular file and takes the writers' exclusive lock on it, waiting
// at most `patience`. The lock is advisory: it orders writers that ask for
// it and never stops a reader. A rename may have replaced the file while we
// waited; then the new file is opened and locked instead, so the lock always
// belongs to the file that `path` names when this returns.
std::expected<LockedFile, IoError> open_locked(const char* path, LockedOpen mode,
                                               std::chrono::milliseconds patience);

// An error that says `path` is read-only when `file`, open under that
// name, is: its permissions let no one write it (root included), or let
// not this process. A rename would replace it all the same, so each writer
// asks before it changes anything. open_locked asks for every append.
std::expected<void, IoError> refuse_read_only(File& file, const char* path);

// The moment `patience` from now; never earlier than now, however long the
// patience (milliseconds::max() waits for ever).
std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds patience);

// Renames `from` over `to` in one step. `held_target` is our own open file
// of `to`, if any (held under the writers' lock). POSIX replaces an
// open file and leaves it alone. Windows cannot replace a file that another
// program (a virus scanner, the search indexer, a sync client) holds open
// without sharing its deletion: there the rename is tried again until
// `patience` runs out, and a file system that cannot replace a file while it
// is open at all has ours closed first, which ends our lock on it.
// The result says whether the caller's file of `to` is still open.
enum class HeldTarget { kept, closed };
std::expected<HeldTarget, IoError> rename_replace(const char* from, const char* to,
                                                  File* held_target = nullptr,
                                                  std::chrono::milliseconds patience = {});

// Renames `from` to `to` in one step, never over a file or link that
// stands at `to`: that is an error of kind `exists`.
std::expected<void, IoError> rename_no_replace(const char* from, const char* to);

// Forces `folder` to stable storage, so that a rename or a new name in it
// survives a crash. Windows has no such call: there the file system
// journals the rename itself.
std::expected<void, IoError> sync_directory(const char* folder = ".");

}  // namespace vendor_ledger::platform
