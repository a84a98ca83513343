// Changing one record, or one chosen among the few a search finds: a first
// pass finds them, the rewrite copies everything else as the file's own bytes.
//
// Marking one sale paid must not cost memory in proportion to the ledger,
// nor a second reading of every line: the pass keeps the matches and
// nothing of the other lines.
#include <string>
#include <vector>

#include "vendor_ledger/format/sale_format.hpp"
#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"
#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/store/ledger_rewrite.hpp"
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/format/sale_line_edit.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

struct Match {
  std::uint64_t offset;  // where its line starts
  std::uint64_t number;  // its line's, within its part and then within the file
  std::string line;      // its text, without the line end
  Sale sale;
};

struct PartRead {
  std::vector<Match> matches;  // in file order; only the first unless every one is kept
  std::uint64_t lines = 0;     // every line of the part, as the numbered readers count them
  // Bytes of the part accounted for; an unfinished last line that is not a
  // record is left out, since a writer may still be adding to it.
  std::uint64_t consumed = 0;
  bool valid = true;  // every byte is UTF-8
};

// With `wanted`, a whole line in the writer's layout that it does not want
// is read only as far as its reference, then only checked for UTF-8, as
// find_first_sale reads; `matches` is asked only of the records it wants.
std::expected<PartRead, IoError> read_part(platform::File& file, FileRange part,
                                           const std::function<bool(const Sale&)>& matches,
                                           const Wanted* wanted, bool every) {
  PartRead read;
  Sale scratch;
  std::uint64_t at = part.begin;
  const auto lines = for_each_line_in_blocks(
      file, kLedgerBlockBytes,
      [&](std::string_view line, bool terminated) {
        ++read.lines;
        // The line's end stands right after its text, wherever the block holds it.
        const std::uint64_t offset = at;
        at += line.size() + (terminated ? (line.data()[line.size()] == '\n' ? 1 : 2) : 0);
        // Past the first match, when only it counts, a whole line only needs
        // its bytes checked.
        const bool found = !every && !read.matches.empty();
        if (found && terminated) return read.valid = is_valid_utf8(line);
        if (wanted != nullptr && terminated) {
          if (const std::size_t head = unwanted_head(line, scratch, *wanted); head != 0) {
            return read.valid = is_valid_utf8(line.substr(head));
          }
        }
        const LineKind kind = read_ledger_line(line, scratch);
        if (kind == LineKind::not_utf8) return read.valid = false;
        if (kind != LineKind::record) {
          if (!terminated && kind == LineKind::not_record) at = offset;
          return true;
        }
        if (!found && (wanted == nullptr || (*wanted)(scratch.machine, scratch.reference)) &&
            matches(scratch)) {
          read.matches.push_back(Match{offset, read.lines, std::string(line), scratch});
        }
        return true;
      },
      part);
  if (!lines) return std::unexpected(lines.error());
  read.consumed = at;
  return read;
}

// The first pass, with the ledger cut into parts that threads read at once:
// reading is most of the work, and every part must be read to the end.
std::expected<PartRead, IoError> read_whole(platform::File& file,
                                            const std::function<bool(const Sale&)>& matches,
                                            const Wanted* wanted, bool every, std::size_t threads) {
  const auto parts = split_at_lines(file, reading_threads(threads));
  if (!parts) return std::unexpected(parts.error());
  std::vector<std::expected<PartRead, IoError>> reads(parts->size());
  run_at_once(parts->size(), [&](std::size_t k) {
    reads[k] = read_part(file, (*parts)[k], matches, wanted, every);
  });
  PartRead whole;
  for (auto& read : reads) {
    if (!read) return std::unexpected(read.error());
    whole.valid = whole.valid && read->valid;
    whole.consumed = read->consumed;
    for (Match& match : read->matches) {
      if (!every && !whole.matches.empty()) break;
      match.number += whole.lines;
      whole.matches.push_back(std::move(match));
    }
    whole.lines += read->lines;
  }
  return whole;
}

// The line of `found` with its record written as `changed`.
std::expected<LineEdit, IoError> edit_of(const Match& found, const Sale& changed) {
  if (auto ok = check_writable(changed); !ok) return std::unexpected(ok.error());
  auto text = edit_sale_line(found.line, found.sale, changed);
  if (!text) return std::unexpected(IoError{IoErrorKind::invalid_data, std::move(text.error())});
  return LineEdit{found.offset, found.line.size(), std::move(*text)};
}

// Changes the first record `matches` (after `wanted`, when given) holds for.
std::expected<Written, IoError> update_first(const std::function<bool(const Sale&)>& matches,
                                             const Wanted* wanted,
                                             const std::function<bool(Sale&)>& change,
                                             const LedgerOptions& options) {
  auto locked = lock_for_rewrite(options);
  if (!locked) return std::unexpected(std::move(locked.error()));
  if (!*locked) return Written{};

  auto read = read_whole((*locked)->file, matches, wanted, false, options.reading_threads);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!read->valid || read->matches.empty()) return Written{};
  const Match& found = read->matches.front();
  Sale changed = found.sale;
  if (!change(changed)) return Written{};
  auto edit = edit_of(found, changed);
  if (!edit) return std::unexpected(std::move(edit.error()));
  return rewrite_ledger(**locked, read->consumed, std::span(&*edit, 1));
}

}  // namespace

std::expected<Written, IoError> update_first_sale(const std::function<bool(const Sale&)>& matches,
                                                  const std::function<bool(Sale&)>& change,
                                                  const LedgerOptions& options) {
  return update_first(matches, nullptr, change, options);
}

std::expected<Written, IoError> update_first_wanted_sale(const Wanted& wanted,
                                                         const std::function<bool(Sale&)>& change,
                                                         const LedgerOptions& options) {
  return update_first([](const Sale&) { return true; }, &wanted, change, options);
}

std::expected<Written, IoError> update_wanted_sales(
    const Wanted& wanted,
    const std::function<bool(std::span<Sale> sales, std::span<const std::uint64_t> lines)>& change,
    const LedgerOptions& options) {
  auto locked = lock_for_rewrite(options);
  if (!locked) return std::unexpected(std::move(locked.error()));
  if (!*locked) return Written{};

  auto read = read_whole((*locked)->file, [](const Sale&) { return true; }, &wanted, true,
                         options.reading_threads);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!read->valid) return Written{};
  std::vector<Sale> sales;
  std::vector<std::uint64_t> lines;
  for (const Match& match : read->matches) {
    sales.push_back(match.sale);
    lines.push_back(match.number);
  }
  if (!change(sales, lines)) return Written{};
  // In file order, as the rewrite takes them.
  std::vector<LineEdit> edits;
  for (std::size_t i = 0; i < sales.size(); ++i) {
    if (sales[i] == read->matches[i].sale) continue;
    auto edit = edit_of(read->matches[i], sales[i]);
    if (!edit) return std::unexpected(std::move(edit.error()));
    edits.push_back(std::move(*edit));
  }
  if (edits.empty()) return Written{};
  return rewrite_ledger(**locked, read->consumed, edits);
}

}  // namespace vendor_ledger
