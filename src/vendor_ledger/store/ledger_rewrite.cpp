// Nothing another program appends to the ledger while we rewrite it may be
// lost, whether it comes before or after the rename.
#include "vendor_ledger/store/ledger_rewrite.hpp"

#include <filesystem>
#include <string>
#include <thread>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/store/ledger_lock.hpp"

namespace vendor_ledger {
namespace {

// The old ledger up to `consumed` with the edits made. Says whether what was
// written ends a line.
std::expected<bool, IoError> write_edited(platform::File& ledger, std::uint64_t consumed,
                                          std::span<const LineEdit> edits, FileReplacer& writer) {
  std::uint64_t copied_to = 0;
  for (const LineEdit& edit : edits) {
    if (edit.offset > copied_to) {
      if (auto copied = writer.add_copy(ledger, copied_to, edit.offset - copied_to); !copied) {
        return std::unexpected(copied.error());
      }
    }
    if (auto added = writer.add_text(edit.text); !added) return std::unexpected(added.error());
    copied_to = edit.offset + edit.length;
  }
  if (consumed > copied_to) {
    if (auto copied = writer.add_copy(ledger, copied_to, consumed - copied_to); !copied) {
      return std::unexpected(copied.error());
    }
  } else if (!edits.empty()) {
    return false;  // an edited last line, without its line end
  }
  if (consumed == 0) return true;
  char last = '\n';
  const auto got = ledger.read_at(consumed - 1, &last, 1);
  if (!got) return std::unexpected(got.error());
  return last == '\n';
}

// Copies whatever other writers appended past `consumed` into the new
// ledger, until the file stops growing; `consumed` follows what was read.
std::expected<void, IoError> carry_over(platform::File& ledger, std::uint64_t& consumed,
                                        FileReplacer& writer, const LedgerOptions& options) {
  // A last line without its line feed is most likely still being written:
  // give its writer a moment to finish it before we copy it.
  constexpr auto kPause = std::chrono::milliseconds(2);
  const auto pauses = options.unfinished_line_patience / kPause;
  std::int64_t waited = 0;
  std::string pending;
  // The new ledger is forced to disk while we look for more, so that the
  // sync before the rename waits for little; once is enough for each time
  // something was added, not once for each look.
  bool unsynced = true;
  for (;;) {
    if (unsynced) {
      if (auto synced = writer.sync(); !synced) return synced;
      unsynced = false;
    }
    auto grown = ledger.read_from(consumed);
    if (!grown) return std::unexpected(grown.error());
    if (grown->empty()) {
      if (pending.empty() || waited++ >= pauses) break;
      std::this_thread::sleep_for(kPause);
      continue;
    }
    consumed += grown->size();
    pending += *grown;
    const std::size_t complete = pending.rfind('\n') + 1;  // 0 when there is none
    if (auto added = writer.add_text(std::string_view(pending).substr(0, complete)); !added) {
      return added;
    }
    unsynced = true;
    pending.erase(0, complete);
  }
  if (pending.empty()) return {};
  return writer.add_line(pending);
}

// A program appending without the lock may have opened the ledger before
// our rename and write to it after our last look: its lines would be lost
// with the file we replaced. So that file is watched until it has been quiet
// for a moment, and what came is appended to the new ledger, as append_sale
// would, under the lock.
std::expected<void, IoError> carry_over_late(platform::File& replaced, std::uint64_t consumed,
                                             const LedgerPaths& paths,
                                             const LedgerOptions& options) {
  constexpr auto kPause = std::chrono::milliseconds(2);
  const auto quiet_pauses = options.late_line_patience / kPause;
  const auto most_pauses = 10 * quiet_pauses;
  std::string late;
  for (std::int64_t quiet = 0, pauses = 0; quiet < quiet_pauses && pauses < most_pauses; ++pauses) {
    auto grown = replaced.read_from(consumed + late.size());
    if (!grown) return std::unexpected(grown.error());
    quiet = grown->empty() ? quiet + 1 : 0;
    late += *grown;
    std::this_thread::sleep_for(kPause);
  }
  std::string lines;
  for_each_line(late, [&](std::string_view line, bool) {
    if (is_blank(line)) return;
    lines += line;
    lines += '\n';
  });
  if (lines.empty()) return {};

  auto ledger =
      lock_ledger(paths.file, platform::LockedOpen::append, options);
  if (!ledger) return std::unexpected(std::move(ledger.error()));
  const auto last = ledger->file.last_byte();
  if (!last) return std::unexpected(last.error());
  if (last->has_value() && **last != '\n') lines.insert(lines.begin(), '\n');
  if (auto written = ledger->file.write_all(lines); !written) return written;
  if (auto synced = ledger->file.sync(); !synced) return synced;
  return ledger->file.close();
}

}  // namespace

std::expected<std::optional<LockedLedger>, IoError> lock_for_rewrite(const LedgerOptions& options) {
  auto paths = ledger_paths(options);
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto locked =
      lock_ledger(paths->file, platform::LockedOpen::read, options);
  if (locked) return LockedLedger{std::move(*paths), std::move(locked->file), options};
  std::error_code ignored;
  const bool absent = !std::filesystem::exists(paths->file, ignored) && !ignored;
  if (absent || locked.error().kind == IoErrorKind::not_regular) return std::nullopt;
  return std::unexpected(std::move(locked.error()));
}

std::expected<Written, IoError> rewrite_ledger(LockedLedger& ledger, std::uint64_t consumed,
                                               std::span<const LineEdit> edits) {
  auto writer = FileReplacer::create(ledger.paths, ledger.options.lock_patience);
  if (!writer) return std::unexpected(std::move(writer.error()));
  const auto ended = write_edited(ledger.file, consumed, edits, *writer);
  if (!ended) return std::unexpected(ended.error());
  // Every line of the new ledger ends in a line feed, so that a line
  // appended later, by us or by hand, never joins the last one.
  if (!*ended) {
    if (auto added = writer->add_text("\n"); !added) return std::unexpected(added.error());
  }
  if (auto carried = carry_over(ledger.file, consumed, *writer, ledger.options); !carried) {
    return std::unexpected(carried.error());
  }
  auto committed = writer->commit(&ledger.file);
  if (!committed) return std::unexpected(std::move(committed.error()));
  Written written = std::move(committed->written);
  // The change is made for good; a failure from here on is still told, as
  // it may have cost another program's lines. A system that had to let go
  // of the old ledger to replace it made sure it did not grow meanwhile
  // (see rename_replace).
  if (committed->held_ledger == platform::HeldTarget::kept) {
    if (auto late = carry_over_late(ledger.file, consumed, ledger.paths, ledger.options);
        !late && !written.afterwards) {
      written.afterwards = std::move(late.error());
    }
  }
  return written;
}

}  // namespace vendor_ledger
