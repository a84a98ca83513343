// Finishing a rewrite: nothing another program appends to the ledger while
// we rewrite it may be lost, whether it comes before or after the rename.
#include "vendor_ledger/ledger_rewrite.hpp"

#include <filesystem>
#include <string>
#include <thread>

#include "vendor_ledger/ledger_lines.hpp"

namespace vendor_ledger {
namespace {

// Copies whatever other writers appended past `consumed` into the new
// ledger, until the file stops growing; `consumed` follows what was read.
std::expected<void, IoError> carry_over(platform::File& ledger, std::uint64_t& consumed,
                                        LedgerWriter& writer) {
  // A last line without its line feed is most likely still being written:
  // give its writer a moment to finish it before we copy it.
  constexpr auto kPause = std::chrono::milliseconds(2);
  const auto pauses = unfinished_line_patience() / kPause;
  std::int64_t waited = 0;
  std::string pending;
  for (;;) {
    if (auto synced = writer.sync(); !synced) return synced;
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
    std::expected<void, IoError> added;
    for_each_line(std::string_view(pending).substr(0, complete), [&](std::string_view line, bool) {
      if (added && !is_blank(line)) added = writer.add_line(line);
    });
    if (!added) return added;
    pending.erase(0, complete);
  }
  if (!is_blank(pending)) {
    if (auto added = writer.add_line(pending); !added) return added;
  }
  return {};
}

// A program appending without the lock may have opened the ledger before
// our rename and write to it after our last look: its lines would be lost
// with the file we replaced. So that file is watched until it has been quiet
// for a moment, and what came is appended to the new ledger, as append_sale
// would, under the lock.
std::expected<void, IoError> carry_over_late(platform::File& replaced, std::uint64_t consumed) {
  // A platform that had to let go of the file to replace it made sure that
  // it did not grow meanwhile (see rename_replace).
  if (replaced.handle() == -1) return {};
  constexpr auto kPause = std::chrono::milliseconds(2);
  const auto quiet_pauses = late_append_patience() / kPause;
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

  auto ledger = platform::open_locked(kLedgerFile, platform::LockedOpen::append, lock_patience());
  if (!ledger) return std::unexpected(std::move(ledger.error()));
  const auto last = ledger->file.last_byte();
  if (!last) return std::unexpected(last.error());
  if (last->has_value() && **last != '\n') lines.insert(lines.begin(), '\n');
  if (auto written = ledger->file.write_all(lines); !written) return written;
  if (auto synced = ledger->file.sync(); !synced) return synced;
  return ledger->file.close();
}

}  // namespace

std::expected<std::optional<platform::LockedFile>, IoError> lock_for_rewrite() {
  auto locked = platform::open_locked(kLedgerFile, platform::LockedOpen::read, lock_patience());
  if (locked) return std::move(*locked);
  std::error_code ignored;
  const bool absent = !std::filesystem::exists(kLedgerFile, ignored) && !ignored;
  if (absent || locked.error().kind == IoErrorKind::not_regular) return std::nullopt;
  return std::unexpected(std::move(locked.error()));
}

std::expected<void, IoError> finish_rewrite(platform::File& ledger, std::uint64_t consumed,
                                            LedgerWriter& writer) {
  if (auto carried = carry_over(ledger, consumed, writer); !carried) return carried;
  if (auto committed = writer.commit(&ledger); !committed) return committed;
  // The change is made for good; a failure from here on is still reported,
  // as it may have cost another program's lines.
  return carry_over_late(ledger, consumed);
}

}  // namespace vendor_ledger
