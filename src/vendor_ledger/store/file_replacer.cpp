/*
 * Writes a whole new file beside the target and only then puts it in the target's place. Text is
 * gathered in a 64 KiB block, and large text runs and file-to-file copies empty that block first,
 * so the bytes keep the caller's order. Every byte written counts toward an early start of
 * writeback. commit then syncs, closes, renames over the ledger and syncs the folder. Until that
 * rename succeeds, the destructor deletes the temporary file.
 */
#include "vendor_ledger/store/file_replacer.hpp"

#include <utility>


namespace vendor_ledger {
namespace {

// The block is written out once it holds this many bytes. create reserves 4096 more, so a line
// under 4 KiB that carries the block past this size fits without a reallocation.
constexpr std::size_t kBlock = 1 << 16;

}  // namespace

std::expected<FileReplacer, IoError> FileReplacer::create(const LedgerPaths& paths,
                                                          std::chrono::milliseconds patience) {
  auto file = platform::create_new(paths.temp.c_str(), paths.file.c_str());
  if (!file) return std::unexpected(std::move(file.error()));
  FileReplacer writer(std::move(*file), paths, patience);
  // The slot is stored in the writer that will be returned, so whichever object ends up owning the
  // temporary file also owns its signal registration.
  writer.signal_slot_ = platform::remove_on_signal(paths.temp.c_str());
  writer.block_.reserve(kBlock + 4096);
  return writer;
}

// The exchanges leave the moved-from object with temp_is_ours_ false and slot -1. Its destructor
// then neither deletes the temporary file nor releases the slot that the new object now owns.
FileReplacer::FileReplacer(FileReplacer&& other) noexcept
    : file_(std::move(other.file_)),
      paths_(std::move(other.paths_)),
      patience_(other.patience_),
      temp_is_ours_(std::exchange(other.temp_is_ours_, false)),
      block_(std::move(other.block_)),
      unsynced_(other.unsynced_),
      signal_slot_(std::exchange(other.signal_slot_, -1)) {}

FileReplacer::~FileReplacer() {
  if (!temp_is_ours_) return;
  // Closing comes first so that the removal below can succeed.
  file_ = platform::File();  // Windows removes no file that is open
  (void)platform::remove_file(paths_.temp.c_str());
  platform::keep_on_signal(signal_slot_);  // after: a signal between finds nothing
}

std::expected<void, IoError> FileReplacer::add_line(std::string_view line) {
  block_ += line;
  block_ += '\n';
  // The flush's result is returned, so a write error shows up on the add call that crossed the
  // threshold.
  if (block_.size() >= kBlock) return flush();
  return {};
}

std::expected<void, IoError> FileReplacer::add_text(std::string_view lines) {
  if (lines.empty()) return {};
  // For example, 1000 bytes are only appended to the block. A 100 KB run first writes out the
  // buffered block and then writes the caller's text directly, which keeps it after what came
  // before.
  if (lines.size() < kBlock) {
    block_ += lines;
    if (block_.size() >= kBlock) return flush();
    return {};
  }
  // A long run goes straight from the caller's text, never through the block.
  if (auto flushed = flush(); !flushed) return flushed;
  auto written = file_.write_all(lines);
  if (written) note_written(lines.size());
  return written;
}

std::expected<void, IoError> FileReplacer::add_copy(platform::File& source, std::uint64_t offset,
                                                    std::uint64_t length) {
  // Buffered lines are written before the copy, so the copied bytes land after them in the file.
  if (auto flushed = flush(); !flushed) return flushed;
  auto copied = file_.write_copy(source, offset, length);
  if (copied) note_written(length);
  return copied;
}

void FileReplacer::note_written(std::uint64_t bytes) {
  // 16 MiB: once this many unsynced bytes have piled up, writeback is started and the count begins
  // again at zero.
  constexpr std::uint64_t kWriteBehind = std::uint64_t{16} << 20;
  unsynced_ += bytes;
  if (unsynced_ < kWriteBehind) return;
  file_.start_writeback();
  unsynced_ = 0;
}

std::expected<void, IoError> FileReplacer::flush() {
  auto written = file_.write_all(block_);
  if (written) note_written(block_.size());
  block_.clear();
  return written;
}

std::expected<void, IoError> FileReplacer::sync() {
  if (auto flushed = flush(); !flushed) return flushed;
  return file_.sync();
}

std::expected<FileReplacer::Committed, IoError> FileReplacer::commit(
    platform::File* held_ledger) {
  // The bytes must be on disk before the rename makes them the ledger. Otherwise a crash could
  // leave the ledger's name on a file that is incomplete.
  if (auto synced = sync(); !synced) return std::unexpected(synced.error());
  if (auto closed = file_.close(); !closed) return std::unexpected(closed.error());
  auto renamed = platform::rename_replace(paths_.temp.c_str(), paths_.file.c_str(), held_ledger,
                                          patience_);
  if (!renamed) return std::unexpected(renamed.error());
  // From here the temporary path names the ledger itself, so the destructor must not delete it.
  temp_is_ours_ = false;
  platform::keep_on_signal(std::exchange(signal_slot_, -1));  // it is the ledger now
  Committed committed{.written = {.changed = true, .afterwards = {}}, .held_ledger = *renamed};
  // The rename has already made the change, so a failed folder sync does not fail the commit. It
  // is reported in afterwards instead.
  if (auto synced = platform::sync_directory(paths_.folder.c_str()); !synced) {
    committed.written.afterwards = std::move(synced.error());
  }
  return committed;
}

}  // namespace vendor_ledger
