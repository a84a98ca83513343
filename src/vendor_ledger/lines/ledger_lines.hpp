// The ledger's lines: where they are cut, whole text or a block at a time,
// and what each one is. Every reader and the rewrite go through these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/format/sale_fast_reader.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// Hands each line of `text` that a line feed ends to `visit(line, true)`,
// without its line feed and without one carriage return standing just
// before it, until `visit` returns false. Returns the text after the last
// line feed (a line still unfinished), or nothing when `visit` stopped. The
// one place where the ledger's lines are cut.
template <typename Visit>
std::optional<std::string_view> cut_whole_lines(std::string_view text, Visit&& visit) {
  for (;;) {
    const void* found = std::memchr(text.data(), '\n', text.size());
    if (found == nullptr) return text;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!visit(line, true)) return std::nullopt;
    text.remove_prefix(end + 1);
  }
}

// Calls `visit(line, terminated)` for each line of `text`, cut as above; text
// after the last line feed is a last line with `terminated` false.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  const auto rest = cut_whole_lines(text, [&](std::string_view line, bool terminated) {
    visit(line, terminated);
    return true;
  });
  if (!rest->empty()) visit(*rest, false);
}

// The block the ledger's readers read at a time: one big read costs few
// system calls, and 1 MiB stays in cache.
constexpr std::size_t kLedgerBlockBytes = std::size_t{1} << 20;

// A stretch of a file, from `begin` to `end` (exclusive), that starts and
// ends at the start of a line (or the end of the file).
struct FileRange {
  std::uint64_t begin = 0;
  std::uint64_t end = UINT64_MAX;
};

// The memory a block of the ledger is read into. Unlike a string it is
// not filled before it is read into, so a block grown for one long line
// costs what the file fills of it; and it grows in place where the system
// can (glibc's realloc moves big blocks by remapping their pages).
class LineBlock {
 public:
  LineBlock() = default;
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;
  ~LineBlock() { std::free(data_); }

  char* data() { return data_; }
  std::size_t size() const { return size_; }

  // False, the block as it was, when there is no memory for `bytes`.
  bool grow(std::size_t bytes) {
    void* grown = bytes < size_ ? nullptr : std::realloc(data_, bytes);
    if (grown == nullptr) return false;
    data_ = static_cast<char*>(grown);
    size_ = bytes;
    return true;
  }

  // The error of a line too long for the memory there is.
  IoError no_room() const {
    return {IoErrorKind::out_of_memory,
            "not enough memory for a line over " + std::to_string(size_ >> 20) + " MB"};
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Calls `visit(line, terminated)` for each line of `range` of `file` exactly
// as for_each_line does over its whole text; stops early when visit returns
// false. A line is always handed over whole, however the blocks fall: the
// unfinished end of a block is kept and read on with the next. The view of
// a line ended by a line feed has that line end right after it in memory.
template <typename Visit>
std::expected<void, IoError> for_each_line_in_blocks(platform::File& file, std::size_t block_bytes,
                                                     Visit visit, FileRange range = {}) {
  LineBlock block;
  if (!block.grow(block_bytes == 0 ? 1 : block_bytes)) return std::unexpected(block.no_room());
  std::uint64_t offset = range.begin;
  std::size_t kept = 0;  // bytes of an unfinished line at the block's start
  for (;;) {
    // A line longer than a block: the block doubles, and a line longer
    // than memory allows is an error, not an abort.
    if (kept == block.size() && !block.grow(block.size() * 2)) {
      return std::unexpected(block.no_room());
    }
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size() - kept, range.end - offset));
    const auto got = room == 0 ? std::expected<std::size_t, IoError>(0)
                               : file.read_at(offset, block.data() + kept, room);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      if (kept > 0) visit(std::string_view(block.data(), kept), false);
      return {};
    }
    offset += *got;
    const auto rest = cut_whole_lines(std::string_view(block.data(), kept + *got), visit);
    if (!rest) return {};
    std::memmove(block.data(), rest->data(), rest->size());
    kept = rest->size();
  }
}

// A line of nothing but white space, which the ledger skips.
inline bool is_blank(std::string_view line) {
  if (!line.empty() && (line.front() == '{' || line.front() == '[')) return false;
  return trim_white_space(line).empty();
}

// What one line of the ledger is.
enum class LineKind {
  blank,       // nothing but white space: not counted, not reported
  record,      // a record, read into the caller's Sale
  not_record,  // something else, kept where it stands
  not_utf8,    // bytes that are not UTF-8: the whole ledger is then unread
};

// read_ledger_line for a line the quick reader does not take.
LineKind read_other_ledger_line(std::string_view line, Sale& into, std::string* reason);

// Reads one line (without its line end), a record into `into`. A line that
// is not a record leaves why, in plain words, in `reason` when the caller
// asks for it: the reader writes it anyway, so asking costs nothing more,
// and a line the quick reader takes never comes near it. Only that quick
// step is inline, so that each reader's loop holds it whole.
inline LineKind read_ledger_line(std::string_view line, Sale& into,
                                 std::string* reason = nullptr) {
  // A line the quick reader takes is UTF-8 throughout.
  if (fast_read_sale_line(line, into) != FastRead::fall_back) [[likely]] {
    return LineKind::record;
  }
  return read_other_ledger_line(line, into, reason);
}

}  // namespace vendor_ledger
