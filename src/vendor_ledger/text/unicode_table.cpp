/*
 * Answers White_Space and full upper case for one character by binary search in the generated
 * tables, which are sorted by code point. Each lookup takes the last entry starting at or before
 * the character and then checks that the character really lies in it. Upper case tries the
 * one-character runs first, then the multi-character expansions, and otherwise copies the
 * character unchanged.
 */
#include "vendor_ledger/text/unicode_table.hpp"

#include <algorithm>
#include <span>

#include "vendor_ledger/text/unicode_table_data.hpp"
#include "vendor_ledger/text/utf8.hpp"

namespace vendor_ledger::unicode_table {
namespace {

// The last entry that starts at or before `c`, or nothing.
template <typename Entry, typename First>
const Entry* last_starting_at_or_before(std::span<const Entry> entries, char32_t c, First first) {
  // Finds the first entry starting after `c`, so entries must be sorted by start; for starts 9 and
  // 32 and c = 10 it lands on 32 and the entry before it, 9, is returned.
  const auto after =
      std::upper_bound(entries.begin(), entries.end(), c,
                       [&](char32_t value, const Entry& e) { return value < first(e); });
  // Null when `c` precedes every entry, or the table is empty.
  return after == entries.begin() ? nullptr : &*(after - 1);
}

}  // namespace

bool is_white_space(char32_t c) {
  const auto* range = last_starting_at_or_before(std::span(kWhiteSpace, kWhiteSpaceCount), c,
                                                 [](const CodePointRange& r) { return r.first; });
  // The nearest range may end before `c`, hence the bound check.
  return range != nullptr && c <= range->last;
}

void append_upper(std::string& out, char32_t c) {
  const auto* run = last_starting_at_or_before(std::span(kUpperRuns, kUpperRunCount), c,
                                               [](const UpperRun& r) { return r.first; });
  // With first 0x100 and stride 2, 0x102 matches while 0x101 falls through to the expansions.
  if (run != nullptr && c <= run->last && (c - run->first) % run->stride == 0) {
    // The delta is signed, so the cast lets it subtract.
    return utf8::append(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta));
  }
  const auto* expansion =
      last_starting_at_or_before(std::span(kUpperExpansions, kUpperExpansionCount), c,
                                 [](const UpperExpansion& e) { return e.from; });
  // Expansions are single characters, so only an exact match counts.
  if (expansion != nullptr && expansion->from == c) {
    for (const char32_t to : expansion->to) {
      if (to != 0) utf8::append(out, to);
    }
    return;
  }
  // With no entry, the character is its own upper case.
  utf8::append(out, c);
}

}  // namespace vendor_ledger::unicode_table
