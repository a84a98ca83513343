// The rows of a report kept as text until the report goes out, newest first.
//
// A report of a large ledger keeps tens of megabytes of rows, one added for
// each sale as it is read. They go into blocks that are never moved once
// filled (one growing string would copy every row again at each doubling),
// in memory the system may back with huge pages, and are listed in chunks of
// one huge page, so that neither the rows nor the listing are ever copied.
#pragma once

#include <algorithm>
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
    std::int64_t latest = INT64_MIN;
    for (const auto& chunk : listing_) {
      for (const Row& row : chunk) {
        in_order = in_order && row.issued >= latest;
        latest = row.issued;
      }
    }
    if (!in_order) {
      struct Whole {
        std::int64_t issued;
        std::string_view text;
      };
      LargePageVector<Whole> all;
      for_each_backwards([&](const Row& row, std::string_view text) {
        all.push_back({row.issued, text});
      });
      std::reverse(all.begin(), all.end());
      std::stable_sort(all.begin(), all.end(),
                       [](const Whole& a, const Whole& b) { return a.issued > b.issued; });
      for (const Whole& row : all) visit(row.text);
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

  // Rows are kept in blocks of two huge pages.
  static constexpr std::size_t kRowBlockBytes = std::size_t{4} << 20;
  // Most rows are far shorter; a longer one only makes its block grow.
  static constexpr std::size_t kLongRow = 512;
  // Rows are listed in chunks of one huge page.
  static constexpr std::size_t kRowsPerChunk = (std::size_t{2} << 20) / sizeof(Row);

  std::vector<LargePageString> blocks_;
  std::vector<LargePageVector<Row>> listing_;  // in ledger order
};

}  // namespace sales
