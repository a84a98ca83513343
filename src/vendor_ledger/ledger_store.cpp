#include <algorithm>
#include <filesystem>

#include "vendor_ledger/ledger_blocks.hpp"
#include "vendor_ledger/ledger_lines.hpp"
#include "vendor_ledger/ledger_paths.hpp"
#include "vendor_ledger/ledger_writer.hpp"
#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/sale_fast_reader.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

namespace {

using Wanted = std::function<bool(std::string_view machine, std::string_view reference)>;

// Calls `visit` with each record of `range` that load_ledger would give,
// one Sale reused for all (a visitor may move it away), until it returns
// false; the rest is then only checked for UTF-8. A search's `wanted`, when
// there is one, filters the records, and lets a line in the writer's layout
// be read only as far as the members it looks at. False when the range
// cannot be read or is not UTF-8.
template <typename Visit>
bool scan_range(platform::File& file, FileRange range, const Wanted* wanted, Visit visit,
                std::size_t block_bytes = kLedgerBlockBytes) {
  Sale scratch;
  bool valid = true, stopped = false;
  const auto read = for_each_line_in_blocks(
      file, block_bytes,
      [&](std::string_view line, bool) {
        if (stopped) return valid = is_valid_utf8(line);
        if (wanted != nullptr) {
          if (const std::size_t head = fast_read_sale_head(line, scratch);
              head != 0 && !(*wanted)(scratch.machine, scratch.reference)) {
            return valid = is_valid_utf8(line.substr(head));
          }
        }
        if (fast_read_sale_line(line, scratch) == FastRead::fall_back) {
          if (!is_valid_utf8(line)) return valid = false;
          if (is_blank(line)) return true;
          auto parsed = parse_sale_line(line);
          if (!parsed) return true;
          scratch = std::move(*parsed);
        }
        if (wanted == nullptr || (*wanted)(scratch.machine, scratch.reference)) {
          stopped = !visit(scratch);
        }
        return true;
      },
      range);
  return read.has_value() && valid;
}

}  // namespace

std::vector<Sale> read_sales_in_blocks(platform::File& file, std::size_t block_bytes) {
  std::vector<Sale> sales;
  // Lines are rarely shorter than 128 bytes; reserving for that many saves
  // copying the records over and over as the list grows, and room never used
  // is never touched.
  if (const auto size = file.size()) sales.reserve(static_cast<std::size_t>(*size / 128 + 1));
  const bool read = scan_range(
      file, FileRange{}, nullptr,
      [&](Sale& sale) {
        sales.push_back(std::move(sale));
        return true;
      },
      block_bytes);
  if (!read) return {};
  return sales;
}

std::vector<Sale> load_ledger() {
  auto file = platform::open_regular_file(kLedgerFile);
  if (!file) return {};
  return read_sales_in_blocks(*file, kLedgerBlockBytes);
}

bool scan_ledger(const std::function<bool(const Sale&)>& visit) {
  auto file = platform::open_regular_file(kLedgerFile);
  return file && scan_range(*file, FileRange{}, nullptr, visit);
}

std::optional<Sale> find_first_sale(const Wanted& wanted) {
  auto file = platform::open_regular_file(kLedgerFile);
  if (!file) return std::nullopt;
  const auto parts = split_at_lines(*file, reading_threads());
  if (!parts) return std::nullopt;
  // Each part stops at its own first match, then only checks the rest of
  // its bytes; the earliest part with a match has the answer.
  std::vector<std::optional<Sale>> firsts(parts->size());
  std::vector<char> read(parts->size(), 0);  // not vector<bool>: threads write their own
  run_at_once(parts->size(), [&](std::size_t k) {
    read[k] = scan_range(*file, (*parts)[k], &wanted, [&](const Sale& sale) {
      firsts[k] = sale;
      return false;
    });
  });
  if (!std::all_of(read.begin(), read.end(), [](char ok) { return ok != 0; })) return std::nullopt;
  for (auto& first : firsts) {
    if (first) return std::move(first);
  }
  return std::nullopt;
}

bool scan_ledger_in_parts(std::span<const std::function<void(const Sale&)>> visitors) {
  if (visitors.empty()) return false;
  auto file = platform::open_regular_file(kLedgerFile);
  if (!file) return false;
  const auto parts = split_at_lines(*file, std::min(visitors.size(), reading_threads()));
  if (!parts) return false;
  std::vector<char> read(parts->size(), 0);  // not vector<bool>: threads write their own
  run_at_once(parts->size(), [&](std::size_t k) {
    read[k] = scan_range(*file, (*parts)[k], nullptr, [&](const Sale& sale) {
      visitors[k](sale);
      return true;
    });
  });
  return std::all_of(read.begin(), read.end(), [](char ok) { return ok != 0; });
}

std::expected<Written, IoError> save_ledger(std::span<const Sale> sales) {
  for (const Sale& sale : sales) {
    if (auto ok = check_writable(sale); !ok) return std::unexpected(ok.error());
  }
  auto paths = ledger_paths();
  if (!paths) return std::unexpected(std::move(paths.error()));
  // Take turns with other writers when there is a ledger to lock; a ledger
  // that is not a regular file is never replaced.
  auto locked =
      platform::open_locked(paths->file.c_str(), platform::LockedOpen::read, lock_patience());
  if (!locked && locked.error().kind != IoErrorKind::os) {
    return std::unexpected(std::move(locked.error()));
  }

  auto writer = LedgerWriter::create(*paths);
  if (!writer) return std::unexpected(std::move(writer.error()));
  for (const Sale& sale : sales) {
    if (auto added = writer->add_line(sale_json(sale)); !added) {
      return std::unexpected(added.error());
    }
  }
  auto committed = writer->commit(locked ? &locked->file : nullptr);
  if (!committed) return std::unexpected(std::move(committed.error()));
  return std::move(committed->written);
}

namespace {

// A failed append leaves the ledger as it was: part of a line would stay
// there unreadable, and a whole one the caller was told is missing would be
// recorded twice when it tries again. We still hold the lock, so no writer
// of ours has added anything since; what follows the old end is cut only
// when it is our own bytes, so that a line a program without the lock added
// meanwhile is never lost. The cut goes by path: while we hold the lock no
// writer of ours can rename another file into the ledger's place.
IoError take_back(platform::File& file, const std::string& path, std::uint64_t old_size,
                  std::string_view line, IoError failure) {
  const auto tail = file.read_from(old_size);
  if (tail && line.starts_with(*tail)) {
    std::error_code ignored;
    std::filesystem::resize_file(path, old_size, ignored);
  }
  return failure;
}

}  // namespace

std::expected<Written, IoError> append_sale(const Sale& sale) {
  if (auto ok = check_writable(sale); !ok) return std::unexpected(ok.error());
  std::string line = sale_json(sale);
  line += '\n';

  auto paths = ledger_paths();
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto locked =
      platform::open_locked(paths->file.c_str(), platform::LockedOpen::append, lock_patience());
  if (!locked) return std::unexpected(std::move(locked.error()));
  platform::File& file = locked->file;

  // A hand-edited ledger may end without a line feed; without one first the
  // new record would join that last line and both would be unreadable.
  const auto last = file.last_byte();
  if (!last) return std::unexpected(last.error());
  if (last->has_value() && **last != '\n') line.insert(line.begin(), '\n');

  const auto old_size = file.size();
  if (!old_size) return std::unexpected(old_size.error());
  if (auto written = file.write_all(line); !written) {
    return std::unexpected(take_back(file, paths->file, *old_size, line, written.error()));
  }
  if (auto synced = file.sync(); !synced) {
    return std::unexpected(take_back(file, paths->file, *old_size, line, synced.error()));
  }
  // The line is on disk: the sale is recorded, whatever fails from here on.
  Written written{.changed = true, .afterwards = {}};
  if (auto closed = file.close(); !closed) written.afterwards = std::move(closed.error());
  if (locked->created && !written.afterwards) {
    if (auto synced = platform::sync_directory(paths->folder.c_str()); !synced) {
      written.afterwards = std::move(synced.error());
    }
  }
  return written;
}

}  // namespace vendor_ledger
