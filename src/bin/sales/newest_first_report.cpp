/*
 * Builds the newest-first report while the ledger is read range by range from its end, through
 * reader slot `k`. `add` collects a range's rows and totals, and `flush` sends them out one
 * same-second run at a time, from the range's last run. The run the range begins with is held
 * back, since it may go on in the range before. `put` buffers the text and emits it in blocks.
 * `finish` sends the held rows, then the totals or the no-table text. `newest_first_text` drives
 * all this from one thread, alternating two slots.
 */
#include "newest_first_report.hpp"

#include <algorithm>

namespace sales {

namespace {

// The report goes out in blocks of about this size, as the other listing's.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

NewestFirstReport::NewestFirstReport(bool owing_only, std::size_t readers, Emit emit)
    : owing_only_(owing_only), emit_(std::move(emit)), ranges_(readers) {
  // `out_` is emitted only once it reaches a block, so it is given room for a block plus some
  // slack.
  out_.reserve(kBlockBytes + 1024);
}

void NewestFirstReport::add(std::size_t k, const vendor_ledger::Sale& sale) {
  Range& range = ranges_[k];
  range.any = true;
  add_to_totals(range.totals, sale);
  // Test keys, and paid sales when only what is owed is listed, still count in the totals and in
  // `any`, but get no row.
  if (sale.test || (owing_only_ && sale.paid)) return;
  range.rows.emplace_back(sale.issued, range.text.size());
  append_row(range.text, sale, range.issued_dates, range.paid_dates);
}

std::string_view NewestFirstReport::rows_text(const Range& range, std::size_t from,
                                              std::size_t to) {
  // Example: with rows beginning at 0, 40 and 90 and a text of 130 bytes, rows 1 to 3 are bytes 40
  // to 130.
  const std::size_t begin = range.rows[from].second;
  const std::size_t end = to == range.rows.size() ? range.text.size() : range.rows[to].second;
  return std::string_view(range.text).substr(begin, end - begin);
}

void NewestFirstReport::put(std::string_view rows) {
  // The header is written only with the first row, so a report without rows can say
  // `append_no_table`'s text instead.
  if (!table_started_) {
    append_header(out_);
    table_started_ = true;
  }
  out_.append(rows);
  if (out_.size() >= kBlockBytes) {
    emit_(out_);
    out_.clear();
  }
}

void NewestFirstReport::put_held() {
  // `held_` has its pieces later-in-ledger first, so going through it backwards puts them in
  // ledger order.
  for (auto piece = held_.rbegin(); piece != held_.rend(); ++piece) put(*piece);
  held_.clear();
}

void NewestFirstReport::flush(std::size_t k) {
  Range& range = ranges_[k];
  any_ = any_ || range.any;
  add_totals(totals_, range.totals);
  // Runs of the same second, from the range's last.
  for (std::size_t end = range.rows.size(); end > 0;) {
    const std::int64_t issued = range.rows[end - 1].first;
    std::size_t begin = end - 1;
    while (begin > 0 && range.rows[begin - 1].first == issued) --begin;
    // Held rows of a later second go before this run; of the same second,
    // after it, being later in the ledger.
    if (!held_.empty() && held_issued_ != issued) put_held();
    // A run that reaches the range's first row may go on in the range before it. It is copied into
    // `held_` behind pieces of the same second from later ranges, and this range is done.
    if (begin == 0) {
      held_.emplace_back(rows_text(range, 0, end));
      held_issued_ = issued;
      break;
    }
    // This run lies wholly in the range. Any pieces still held are of its own second and later in
    // the ledger, so they follow it.
    put(rows_text(range, begin, end));
    put_held();
    end = begin;
  }
  // Clearing the range frees slot `k` for another range. The held rows were copied into strings,
  // so they do not depend on this text.
  range.text.clear();
  range.rows.clear();
  range.totals = {};
  range.any = false;
}

void NewestFirstReport::finish() {
  put_held();
  if (!table_started_) {
    out_.clear();
    append_no_table(out_, any_, owing_only_);
  } else {
    append_totals(out_, totals_);
  }
  emit_(out_);
  out_.clear();
}

std::string newest_first_text(std::span<const vendor_ledger::Sale> ledger, bool owing_only,
                              std::span<const std::size_t> cuts) {
  std::string text;
  NewestFirstReport report(owing_only, 2, [&](std::string_view block) { text += block; });
  // The parts, from the last; readers take turns as threads would.
  std::vector<std::size_t> starts = {0};
  // Cuts past the end are pulled back to it, and sorting with 0 and the size makes repeated cuts
  // empty parts. Example: cuts {1,1,3,5} on 7 records give parts [5,7), [3,5), [1,3), [1,1) and
  // [0,1).
  for (const std::size_t cut : cuts) starts.push_back(std::min(cut, ledger.size()));
  starts.push_back(ledger.size());
  std::sort(starts.begin(), starts.end());
  for (std::size_t part = starts.size() - 1; part > 0; --part) {
    const std::size_t k = part % 2;
    for (std::size_t i = starts[part - 1]; i < starts[part]; ++i) report.add(k, ledger[i]);
    report.flush(k);
  }
  report.finish();
  return text;
}

}  // namespace sales
