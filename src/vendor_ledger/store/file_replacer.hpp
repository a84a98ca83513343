// Replacing a file whole (the ledger, a receipt): the new bytes go to a new
// temporary file beside it in large blocks, which is forced to disk and then
// renamed over the old file, so that the file is at every moment either the
// old one or the complete new one.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

class FileReplacer {
 public:
  // Creates the temporary file beside the ledger, a new file of its own with
  // the ledger's owner and permission bits (see platform::create_new).
  // `patience`: how long a rename on Windows waits for another program to
  // let go of the file it replaces.
  static std::expected<FileReplacer, IoError> create(const LedgerPaths& paths,
                                                     std::chrono::milliseconds patience);
  FileReplacer(FileReplacer&& other) noexcept;
  FileReplacer& operator=(FileReplacer&&) = delete;
  // A rewrite that never got as far as its rename leaves no temporary file
  // behind to hold the disk space it took; nor does one that SIGINT, SIGTERM
  // or SIGHUP ends (platform::remove_on_signal).
  ~FileReplacer();

  // Adds one line; the line feed is added here.
  std::expected<void, IoError> add_line(std::string_view line);
  // Adds text as it is (whole lines, or the start of one).
  std::expected<void, IoError> add_text(std::string_view text);
  // Adds `length` bytes of `source` from `offset`, copied file to file.
  std::expected<void, IoError> add_copy(platform::File& source, std::uint64_t offset,
                                        std::uint64_t length);
  // Writes out what is buffered and forces the file to disk.
  std::expected<void, IoError> sync();
  // Syncs, closes and renames the temporary file over the ledger, then forces
  // the folder to disk so the rename itself survives a crash. Once the
  // rename is done the change is made: a failure after it is told in the
  // result's `afterwards`. `held_ledger` is the ledger as the caller holds it
  // under the lock (see rename_replace).
  struct Committed {
    Written written;
    platform::HeldTarget held_ledger;
  };
  std::expected<Committed, IoError> commit(platform::File* held_ledger = nullptr);

 private:
  FileReplacer(platform::File file, LedgerPaths paths, std::chrono::milliseconds patience)
      : file_(std::move(file)), paths_(std::move(paths)), patience_(patience) {}
  std::expected<void, IoError> flush();
  // Starts the disk on what is written every so many bytes, so that the
  // sync at the end waits for little more than the last of them.
  void note_written(std::uint64_t bytes);

  platform::File file_;
  LedgerPaths paths_;
  std::chrono::milliseconds patience_;
  bool temp_is_ours_ = true;  // made by us and not yet renamed
  std::string block_;
  std::uint64_t unsynced_ = 0;
  int signal_slot_ = -1;  // of platform::remove_on_signal
};

}  // namespace vendor_ledger
