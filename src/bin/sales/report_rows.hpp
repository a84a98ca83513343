// The rows of a report kept as text until the report goes out, newest first.
//
// A report of a large ledger keeps tens of megabytes of rows, one added for
// each sale as it is read. They go into blocks that are never moved once
// filled (one growing string would copy every row again at each doubling),
// in memory the system may back with huge pages, and are listed in chunks of
// one huge page, so that the rows are never copied, and the listing only by
// the sort of a ledger out of order of issue.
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
    const std::uint64_t begin = block.size();
    block += row;
    if (listing_.empty() || listing_.back().size() == kRowsPerChunk) {
      listing_.emplace_back().reserve(kRowsPerChunk);
    }
    const std::uint64_t length = std::min<std::uint64_t>(row.size(), kToBlockEnd);
    listing_.back().push_back(
        {issued, (blocks_.size() - 1) << (kBeginBits + kLengthBits) | begin << kLengthBits | length});
    ++count_;
  }

  // Takes in the rows of the part of the ledger that follows this one's.
  void append(ReportRows&& later) {
    const std::uint64_t first_block = std::uint64_t{blocks_.size()} << (kBeginBits + kLengthBits);
    for (LargePageString& block : later.blocks_) blocks_.push_back(std::move(block));
    for (LargePageVector<Row>& chunk : later.listing_) {
      for (Row& row : chunk) row.text += first_block;
      listing_.push_back(std::move(chunk));
    }
    count_ += later.count_;
  }

  bool empty() const { return count_ == 0; }

  // Newest first, and sales of the same second in ledger order. A ledger is
  // appended to as keys are issued, so it is nearly always in order of issue
  // already; then the rows go out from the last, each same-second run turned
  // back, without a sort or a copy of the listing. Otherwise the listing is
  // sorted where it stands, so this is done once.
  template <typename Visit>
  void for_each_newest_first(Visit visit) {
    bool in_order = true;
    std::int64_t oldest = INT64_MAX, newest = INT64_MIN;
    for (const auto& chunk : listing_) {
      for (const Row& row : chunk) {
        in_order = in_order && row.issued >= newest;
        oldest = std::min(oldest, row.issued);
        newest = std::max(newest, row.issued);
      }
    }
    if (!in_order) {
      sort_newest_first(oldest, newest);
      // The rows' texts are now met in no order: each is asked for from
      // memory a few rows before it is needed.
      constexpr std::size_t kAhead = 8;
      for (const auto& chunk : listing_) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
          if (i + kAhead < chunk.size()) {
            const std::string_view ahead = text_of(chunk[i + kAhead]);
            __builtin_prefetch(ahead.data());
            if (ahead.size() > 64) __builtin_prefetch(ahead.data() + 64);
          }
          visit(text_of(chunk[i]));
        }
      }
      return;
    }
    std::vector<std::pair<std::int64_t, std::string_view>> run;  // one second's, as met going back
    const auto flush_run = [&] {
      for (auto row = run.rbegin(); row != run.rend(); ++row) visit(row->second);
      run.clear();
    };
    for (auto chunk = listing_.rbegin(); chunk != listing_.rend(); ++chunk) {
      for (auto row = chunk->rbegin(); row != chunk->rend(); ++row) {
        if (!run.empty() && run.back().first != row->issued) flush_run();
        run.emplace_back(row->issued, text_of(*row));
      }
    }
    flush_run();
  }

 private:
  // Rows are kept in blocks of two huge pages.
  static constexpr std::size_t kRowBlockBytes = std::size_t{4} << 20;
  // Most rows are far shorter; a longer one only makes its block grow.
  static constexpr std::size_t kLongRow = 512;

  // A row's moment, and its text's block, beginning and length in one word:
  // 16 bytes a row, and all a sort needs to move.
  struct Row {
    std::int64_t issued;
    std::uint64_t text;
  };
  static constexpr unsigned kBeginBits = 22, kLengthBits = 22;
  // A row always begins within the first 4 MiB of its block (see add), so a
  // row longer than the length bits hold is its block's last and runs to
  // the block's end. The 20 bits left name a block: 4 TiB of rows.
  static constexpr std::uint64_t kToBlockEnd = (std::uint64_t{1} << kLengthBits) - 1;
  static_assert(kRowBlockBytes <= std::size_t{1} << kBeginBits);

  std::string_view text_of(const Row& row) const {
    const std::uint64_t length = row.text & kToBlockEnd;
    const std::uint64_t begin = (row.text >> kLengthBits) & ((std::uint64_t{1} << kBeginBits) - 1);
    const std::string_view block = blocks_[row.text >> (kBeginBits + kLengthBits)];
    return block.substr(begin, length == kToBlockEnd ? std::string_view::npos : length);
  }

  // Rows are listed in chunks of one huge page, or less where a part of
  // the ledger ended.
  static constexpr std::size_t kRowsPerChunk = (std::size_t{2} << 20) / sizeof(Row);
  using Listing = std::vector<LargePageVector<Row>>;

  // Where the next row of a run of places in a listing goes.
  struct Cursor {
    Row* at;
    Row* end;
    std::size_t chunk;
  };

  // Sorts the listing newest first, stably: a least-significant-digit radix
  // sort on each row's age (how long before the newest it was issued),
  // which needs only as many digits as the span of moments has bits (three
  // for a few decades) and keeps rows of the same age in ledger order. The
  // rows move between the listing and one other of its size, not two.
  void sort_newest_first(std::int64_t oldest, std::int64_t newest) {
    const auto age = [newest](const Row& row) {
      return static_cast<std::uint64_t>(newest) - static_cast<std::uint64_t>(row.issued);
    };
    const auto span = static_cast<std::uint64_t>(newest) - static_cast<std::uint64_t>(oldest);
    Listing other;
    for (const auto& chunk : listing_) other.emplace_back(chunk.size());
    for (unsigned shift = 0; shift < static_cast<unsigned>(std::bit_width(span));
         shift += kDigitBits) {
      std::array<std::size_t, kDigits> counts{};
      for (const auto& chunk : listing_) {
        for (const Row& row : chunk) ++counts[(age(row) >> shift) & (kDigits - 1)];
      }
      // The rows with each value of the digit go to a run of places that
      // begins where the runs of the values before it end.
      std::array<Cursor, kDigits> cursors;
      std::size_t chunk = 0, chunk_begin = 0, place = 0;
      for (std::size_t value = 0; value < kDigits; ++value) {
        while (chunk + 1 < other.size() && chunk_begin + other[chunk].size() <= place) {
          chunk_begin += other[chunk++].size();
        }
        Row* const first = other[chunk].data();
        cursors[value] = {first + (place - chunk_begin), first + other[chunk].size(), chunk};
        place += counts[value];
      }
      for (const auto& from : listing_) {
        for (const Row& row : from) {
          Cursor& to = cursors[(age(row) >> shift) & (kDigits - 1)];
          while (to.at == to.end) {
            LargePageVector<Row>& next = other[++to.chunk];
            to.at = next.data();
            to.end = to.at + next.size();
          }
          *to.at++ = row;
        }
      }
      listing_.swap(other);
    }
  }

  static constexpr unsigned kDigitBits = 11;
  static constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;

  std::vector<LargePageString> blocks_;
  Listing listing_;  // in ledger order until sorted
  std::size_t count_ = 0;
};

}  // namespace sales
