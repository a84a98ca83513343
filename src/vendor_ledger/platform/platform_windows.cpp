// The Windows side of the platform layer. The rest of the library speaks
// UTF-8; paths and messages are turned to and from UTF-16 here. Every file is
// opened with full sharing, so that other programs may go on reading,
// writing, renaming or deleting it while we hold it.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/platform/platform_lock.hpp"
#include "vendor_ledger/text/utf16.hpp"

namespace vendor_ledger::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE native(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
NativeHandle wrapped(HANDLE handle) {
  return reinterpret_cast<NativeHandle>(handle);
}

IoError last_os_error() {
  return os_error(static_cast<int>(GetLastError()));
}

HANDLE open_file(const char* path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(utf16::to_wide(path).c_str(), access, share, nullptr, disposition, flags,
                     nullptr);
}

// A file on disk, not a directory, console, pipe or device.
bool is_regular(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

IoError not_regular(const char* path) {
  return {IoErrorKind::not_regular, std::string(path) + " is not a regular file"};
}

// Reads at `offset` without depending on the handle's own position, as
// pread does. Nothing read means the end of the file.
std::expected<DWORD, IoError> read_handle_at(HANDLE handle, char* into, DWORD size,
                                             std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(handle, into, size, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(last_os_error());
  }
  return got;
}

}  // namespace

std::int64_t clock_secs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return secs_from_filetime((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

IoError os_error(int code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length > 0 && message != nullptr
                         ? utf16::to_utf8(std::wstring_view(message, length))
                         : std::string("Unknown error");
  LocalFree(message);
  // The system's texts end in a line break ("Access is denied.\r\n"), which
  // would split our one-line messages; the full stop stays.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  text += " (os error " + std::to_string(code) + ")";
  return {IoErrorKind::os, std::move(text)};
}

std::optional<File> open_regular_file(const char* path) {
  const HANDLE handle =
      open_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  File file(wrapped(handle));
  if (!is_regular(handle)) return std::nullopt;
  return file;
}

std::expected<std::optional<File>, IoError> open_to_read(const char* path) {
  const HANDLE handle =
      open_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::unexpected(os_error(static_cast<int>(code)));
  }
  File file(wrapped(handle));
  if (!is_regular(handle)) return std::unexpected(not_regular(path));
  return file;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(native(handle_));
    handle_ = other.release();
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) CloseHandle(native(handle_));
}

std::expected<void, IoError> File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_os_error());
    }
    if (written == 0) {
      return std::unexpected(IoError{IoErrorKind::write_zero, "failed to write whole buffer"});
    }
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, IoError> File::sync() {
  if (!FlushFileBuffers(native(handle_))) return std::unexpected(last_os_error());
  return {};
}

std::expected<void, IoError> File::close() {
  if (!CloseHandle(native(release()))) return std::unexpected(last_os_error());
  return {};
}

std::expected<std::uint64_t, IoError> File::size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(native(handle_), &size)) return std::unexpected(last_os_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<FileIdentity, IoError> File::identity() {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(native(handle_), &info) ||
      !GetFileInformationByHandleEx(native(handle_), FileBasicInfo, &basic, sizeof basic)) {
    return std::unexpected(last_os_error());
  }
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return FileIdentity{{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow)},
                      join(info.nFileSizeHigh, info.nFileSizeLow),
                      basic.LastWriteTime.QuadPart,
                      basic.ChangeTime.QuadPart};
}

std::expected<std::optional<FileIdentity>, IoError> identity_of(const char* path) {
  // Asks only to read attributes, which no other program's open refuses.
  const HANDLE handle = open_file(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::unexpected(os_error(static_cast<int>(code)));
  }
  File file(wrapped(handle));
  return file.identity();
}

void File::start_writeback() {
  // Windows writes behind on its own and offers no such hint.
}

std::expected<void, IoError> File::write_copy(File& source, std::uint64_t offset,
                                              std::uint64_t length) {
  return write_copy_by_reading(source, offset, length);
}

std::expected<std::size_t, IoError> File::read_at(std::uint64_t offset, char* into,
                                                  std::size_t room) {
  // ReadFile takes a 32-bit count; a shorter read is what callers expect.
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
  const auto got = read_handle_at(native(handle_), into, chunk, offset);
  if (!got) return std::unexpected(got.error());
  return static_cast<std::size_t>(*got);
}

std::expected<File, IoError> create_no_follow(const char* path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
  // OPEN_ALWAYS, not CREATE_ALWAYS: a link that is refused is not emptied.
  const HANDLE handle = open_file(path, GENERIC_WRITE, kShareAll, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  File file(wrapped(handle));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::unexpected(last_os_error());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return std::unexpected(os_error(ERROR_CANT_ACCESS_FILE));
  }
  if (!is_regular(handle)) return std::unexpected(not_regular(path));
  if (!SetEndOfFile(handle)) return std::unexpected(last_os_error());
  return file;
}

// Windows keeps links out of the way of ordinary users: they need
// administrator rights or developer mode, so a path is taken as it is.
std::expected<std::string, IoError> follow_links(const std::string& path) {
  return path;
}

std::expected<NameKind, IoError> name_kind(const char* path) {
  // Opened for no access, the name itself (a link not followed), so that
  // nobody is disturbed; a device's name (NUL, COM1) opens as the device.
  const HANDLE handle = open_file(path, 0, kShareAll, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NameKind::absent;
    return std::unexpected(os_error(static_cast<int>(error)));
  }
  File opened(wrapped(handle));
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return NameKind::device;
    case FILE_TYPE_PIPE: return NameKind::pipe;
    default: return NameKind::other;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::unexpected(last_os_error());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return NameKind::link;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return NameKind::folder;
  return NameKind::file;
}

std::expected<FileIdentity::Id, IoError> file_identity(const char* path) {
  const HANDLE handle = open_file(path, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  File opened(wrapped(handle));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::unexpected(last_os_error());
  return FileIdentity::Id{info.dwVolumeSerialNumber,
                          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::expected<void, IoError> remove_file(const char* path) {
  if (DeleteFileW(utf16::to_wide(path).c_str())) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return {};
  return std::unexpected(os_error(static_cast<int>(error)));
}

// Windows files have no permission bits or owner to copy: the new file
// takes the access rules its folder hands down, as the old one did.
std::expected<File, IoError> create_new(const char* path, const char*) {
  // Whatever file stands at the name goes first (a folder stays, for the
  // create to refuse), so that CREATE_NEW makes a file of our own.
  const DWORD attributes = GetFileAttributesW(utf16::to_wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (auto removed = remove_file(path); !removed) return std::unexpected(removed.error());
  }
  const HANDLE handle = open_file(path, GENERIC_WRITE, kShareAll, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // As on POSIX, a folder in the way is said to be one.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::unexpected(os_error(ERROR_ACCESS_DENIED));
    }
    return std::unexpected(os_error(static_cast<int>(error)));
  }
  return File(wrapped(handle));
}

namespace {

struct FileId {
  DWORD volume, high, low;
  friend bool operator==(const FileId&, const FileId&) = default;
};

std::optional<FileId> id_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The file that `path` names now; asks for no access, so it disturbs nobody.
std::optional<FileId> id_of(const char* path) {
  const HANDLE handle = open_file(path, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto id = id_of(handle);
  CloseHandle(handle);
  return id;
}

std::expected<LockedFile, IoError> open_once(const char* path, LockedOpen mode) {
  if (mode == LockedOpen::read) {
    const HANDLE handle = open_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    if (handle != INVALID_HANDLE_VALUE) return LockedFile{File(wrapped(handle)), false};
    // Windows will not open a folder as a file at all; POSIX opens it for
    // reading, and it is then found to be no regular file. Say the same.
    const IoError refused = last_os_error();
    const DWORD attributes = GetFileAttributesW(utf16::to_wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::unexpected(not_regular(path));
    }
    return std::unexpected(refused);
  }
  // Without FILE_WRITE_DATA every write lands at the end of the file, as
  // with O_APPEND, however long the file has grown meanwhile.
  const HANDLE handle =
      open_file(path, GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  return LockedFile{File(wrapped(handle)), created};
}

// A byte range lock on Windows stops every other handle from reading or
// writing the bytes it covers. The writers' lock therefore covers one byte
// far past any real end of file: writers that ask for it take turns, and
// readers and appends never meet it.
constexpr DWORD kLockOffsetHigh = 0x40000000;  // byte 2^62

}  // namespace

std::expected<LockedFile, IoError> open_for_lock(const char* path, LockedOpen mode) {
  auto opened = open_once(path, mode);
  if (!opened) {
    // Windows opens no read-only file for appending: say why.
    const DWORD attributes = GetFileAttributesW(utf16::to_wide(path).c_str());
    if (mode == LockedOpen::append && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return std::unexpected(IoError{IoErrorKind::read_only, std::string(path) + " is read-only"});
    }
    return opened;
  }
  if (!is_regular(native(opened->file.handle()))) return std::unexpected(not_regular(path));
  return opened;
}

std::expected<void, IoError> refuse_read_only(File& file, const char* path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(native(file.handle()), &info)) {
    return std::unexpected(last_os_error());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return std::unexpected(IoError{IoErrorKind::read_only, std::string(path) + " is read-only"});
  }
  return {};
}

std::expected<bool, IoError> try_lock(File& file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(native(file.handle()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                 0, &at)) {
    return true;
  }
  if (GetLastError() == ERROR_LOCK_VIOLATION) return false;
  return std::unexpected(last_os_error());
}

bool still_named(File& file, const char* path) {
  const auto held = id_of(native(file.handle()));
  return held && held == id_of(path);
}

namespace {

// The errors of a rename whose target some handle still has open.
bool target_in_use(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Windows 10 (1709) and later on NTFS replace a file that others hold open,
// as POSIX does, when asked for POSIX semantics. The names are Windows 10's
// own; the compiler's headers hide them behind a newer _WIN32_WINNT.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1, kRenamePosixSemantics = 0x2;

bool replace_open_target(HANDLE source, const std::wstring& target) {
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
  std::vector<std::uint64_t> buffer(bytes / sizeof(std::uint64_t) + 1, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(reinterpret_cast<char*>(buffer.data()) + offsetof(FILE_RENAME_INFO, FileName),
              target.data(), name_bytes);
  return SetFileInformationByHandle(source, kFileRenameInfoEx, info, static_cast<DWORD>(bytes));
}

std::optional<std::uint64_t> size_of(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

}  // namespace

std::expected<HeldTarget, IoError> rename_replace(const char* from, const char* to, File* held_target,
                                            std::chrono::milliseconds patience) {
  const std::wstring source = utf16::to_wide(from), target = utf16::to_wide(to);
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return HeldTarget::kept;
  const DWORD refused = GetLastError();
  if (!target_in_use(refused)) return std::unexpected(os_error(static_cast<int>(refused)));
  // A folder in the way is refused the same way as a file held open, but
  // waiting will not move it.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(os_error(static_cast<int>(refused)));
  }

  // Held open until the rename is done, without sharing writes: another
  // writer that gets the lock once ours is gone cannot empty it meanwhile.
  const HANDLE new_file =
      CreateFileW(source.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (new_file == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  const File new_file_closer(wrapped(new_file));
  if (replace_open_target(new_file, target)) return HeldTarget::kept;

  // Elsewhere no open file can be replaced, ours included: let go of it
  // (and of the lock with it), then try while readers come and go. A writer
  // that slips in and appends meanwhile must not be overwritten: a target
  // that has changed size makes us give up instead.
  std::optional<std::uint64_t> size_held;
  HeldTarget held = HeldTarget::kept;
  if (held_target != nullptr && held_target->handle() != -1) {
    held = HeldTarget::closed;
    if (auto size = held_target->size()) size_held = *size;
    (void)held_target->close();  // read only; a failed close loses nothing
  }
  const auto deadline = deadline_after(patience);
  for (;;) {
    if (size_held && size_of(target) != size_held) {
      return std::unexpected(IoError{
          IoErrorKind::busy, "another program wrote to " + std::string(to) + " while it was being replaced"});
    }
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return held;
    const DWORD error = GetLastError();
    if (!target_in_use(error)) return std::unexpected(os_error(static_cast<int>(error)));
    if (std::chrono::steady_clock::now() >= deadline) {
      // The system's own words ("Access is denied") would send the seller
      // looking at permissions; what happened is that someone held on.
      return std::unexpected(IoError{IoErrorKind::busy, "another program kept " + std::string(to) +
                                                            " open for " + duration_text(patience)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Windows has no call that forces a folder to disk; NTFS logs the rename in
// its own journal.
std::expected<void, IoError> rename_no_replace(const char* from, const char* to) {
  if (MoveFileExW(utf16::to_wide(from).c_str(), utf16::to_wide(to).c_str(), 0)) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    return std::unexpected(IoError{IoErrorKind::exists, std::string(to) + " is already there"});
  }
  return std::unexpected(os_error(static_cast<int>(code)));
}

std::expected<void, IoError> sync_directory(const char*) {
  return {};
}

std::uint64_t process_id() { return GetCurrentProcessId(); }

int remove_on_signal(const char*) { return -1; }
void keep_on_signal(int) {}

}  // namespace vendor_ledger::platform
