// The rows of a report kept as text until the report goes out, newest first.
//
// A report of a large ledger keeps tens of megabytes of rows, one added for
// each sale as it is read. They go into blocks that are never moved once
// filled (one growing string would copy every row again at each doubling),
// in memory the system may back with huge pages, and are listed in chunks of
// one huge page, so that neither the rows nor the listing are ever copied.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "large_pages.hpp"

namespace sales {

class ReportRows {
 public:
  // Keeps the row of a sale issued at `issued`.
  void add(std::int64_t issued, std::string_view row) {
    if (blocks_.empty() || blocks_.back().size() + kLongRow > kRowBlockBytes) {
      blocks_.emplace_back().reserve(kRowBlockBytes - 1);  // and its terminating NUL
    }
    LargePageString& block = blocks_.back();
    const std::size_t begin = block.size();
    block += row;
    if (listing_.empty() || listing_.back().size() == kRowsPerChunk) {
      listing_.emplace_back().reserve(kRowsPerChunk);
    }
    listing_.back().push_back({issued, place_of(blocks_.size() - 1, begin)});
  }

  // Takes in the rows of the part of the ledger that follows this one's.
  void append(ReportRows&& later) {
    const std::uint64_t first_block = place_of(blocks_.size(), 0);
    for (LargePageString& block : later.blocks_) blocks_.push_back(std::move(block));
    for (LargePageVector<Row>& chunk : later.listing_) {
      for (Row& row : chunk) row.place += first_block;
      listing_.push_back(std::move(chunk));
    }
  }

  bool empty() const { return listing_.empty(); }

  // Newest first, and sales of the same second in ledger order. A ledger is
  // appended to as keys are issued, so it is nearly always in order of issue
  // already; then the rows go out from the last, each same-second run turned
  // back, without a sort or a copy of the listing.
  template <typename Visit>
  void for_each_newest_first(Visit visit) const {
    bool in_order = true;
    std::size_t count = 0;
    std::int64_t latest = INT64_MIN, oldest = INT64_MAX, newest = INT64_MIN;
    for (const auto& chunk : listing_) {
      for (const Row& row : chunk) {
        in_order = in_order && row.issued >= latest;
        latest = row.issued;
        oldest = std::min(oldest, row.issued);
        newest = std::max(newest, row.issued);
        ++count;
      }
    }
    if (!in_order) {
      for (const Sorted& row : sorted_newest_first(count, oldest, newest)) visit(text_of(row));
      return;
    }
    std::vector<std::pair<std::int64_t, std::string_view>> run;  // one second's, as met going back
    const auto flush_run = [&] {
      for (auto row = run.rbegin(); row != run.rend(); ++row) visit(row->second);
      run.clear();
    };
    for_each_backwards([&](const Row& row, std::string_view text) {
      if (!run.empty() && run.back().first != row.issued) flush_run();
      run.emplace_back(row.issued, text);
    });
    flush_run();
  }

 private:
  // Rows are kept in blocks of two huge pages.
  static constexpr std::size_t kRowBlockBytes = std::size_t{4} << 20;
  // Most rows are far shorter; a longer one only makes its block grow.
  static constexpr std::size_t kLongRow = 512;

  // A row's moment and where its text begins: the block in the high half,
  // the offset within it in the low. The text runs to where the next row's
  // begins, or to the end of its block: 16 bytes a row, not 32.
  struct Row {
    std::int64_t issued;
    std::uint64_t place;
  };

  static std::uint64_t place_of(std::size_t block, std::size_t begin) {
    return std::uint64_t{block} << 32 | begin;
  }

  // Calls visit(row, text) for every row from the last to the first. Going
  // back, the row visited before is the one after, where this one ends.
  template <typename Visit>
  void for_each_backwards(Visit visit) const {
    std::uint64_t next = UINT64_MAX;  // the place of the row after
    for (auto chunk = listing_.rbegin(); chunk != listing_.rend(); ++chunk) {
      for (auto row = chunk->rbegin(); row != chunk->rend(); ++row) {
        const std::string_view block = blocks_[row->place >> 32];
        const std::size_t begin = row->place & 0xFFFFFFFFu;
        const std::size_t end =
            next >> 32 == row->place >> 32 ? (next & 0xFFFFFFFFu) : block.size();
        visit(*row, block.substr(begin, end - begin));
        next = row->place;
      }
    }
  }

  // A row as the sort moves it: its age (how long before the newest row it
  // was issued) and its text's block, beginning and length in one word.
  struct Sorted {
    std::uint64_t age;
    std::uint64_t text;
  };
  static constexpr unsigned kBeginBits = 22, kLengthBits = 22;
  // A row's beginning is always within the first 4 MiB of its block (see
  // add); a row longer than the length bits hold runs to its block's end.
  static constexpr std::uint64_t kToBlockEnd = (std::uint64_t{1} << kLengthBits) - 1;
  static_assert(kRowBlockBytes <= std::size_t{1} << kBeginBits);

  std::string_view text_of(const Sorted& row) const {
    const std::uint64_t length = row.text & kToBlockEnd;
    const std::uint64_t begin = (row.text >> kLengthBits) & ((std::uint64_t{1} << kBeginBits) - 1);
    const std::string_view block = blocks_[row.text >> (kBeginBits + kLengthBits)];
    return block.substr(begin, length == kToBlockEnd ? std::string_view::npos : length);
  }

  // Every row, newest first and stable: a least-significant-digit radix sort
  // on the age, which needs only as many digits as the span of moments has
  // bits (three for a few decades), and keeps equal ages in ledger order.
  LargePageVector<Sorted> sorted_newest_first(std::size_t count, std::int64_t oldest,
                                              std::int64_t newest) const {
    LargePageVector<Sorted> from(count), to(count);
    std::size_t i = count;
    for_each_backwards([&](const Row& row, std::string_view text) {
      const std::uint64_t block = row.place >> 32, begin = row.place & 0xFFFFFFFFu;
      const std::uint64_t length = std::min<std::uint64_t>(text.size(), kToBlockEnd);
      from[--i] = {static_cast<std::uint64_t>(newest) - static_cast<std::uint64_t>(row.issued),
                   block << (kBeginBits + kLengthBits) | begin << kLengthBits | length};
    });
    const auto span = static_cast<std::uint64_t>(newest) - static_cast<std::uint64_t>(oldest);
    for (unsigned shift = 0; shift < static_cast<unsigned>(std::bit_width(span));
         shift += kDigitBits) {
      std::array<std::size_t, kDigits> starts{};
      for (const Sorted& row : from) ++starts[(row.age >> shift) & (kDigits - 1)];
      std::size_t sum = 0;
      for (std::size_t& start : starts) sum += std::exchange(start, sum);
      for (const Sorted& row : from) to[starts[(row.age >> shift) & (kDigits - 1)]++] = row;
      from.swap(to);
    }
    return from;
  }

  static constexpr unsigned kDigitBits = 11;
  static constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;

  // Rows are listed in chunks of one huge page.
  static constexpr std::size_t kRowsPerChunk = (std::size_t{2} << 20) / sizeof(Row);

  std::vector<LargePageString> blocks_;
  std::vector<LargePageVector<Row>> listing_;  // in ledger order
};

}  // namespace sales
