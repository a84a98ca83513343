// The layout of the generated Unicode table (unicode_table_data.cpp, written
// by tools/gen_unicode_table). Every list is sorted by code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vendor_ledger::unicode_table {

struct CodePointRange {
  char32_t first, last;
};

// Characters first..last, every `stride`-th of them, whose upper case is the
// single character `delta` away. Stride 2 serves the scripts that alternate
// capital and small letters.
struct UpperRun {
  char32_t first, last;
  std::uint32_t stride;
  std::int32_t delta;
};

// A character whose upper case is several characters ("ß" gives "SS").
// Unused places hold 0; no mapping is longer than three.
struct UpperExpansion {
  char32_t from;
  char32_t to[3];
};

extern const CodePointRange kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;
extern const UpperRun kUpperRuns[];
extern const std::size_t kUpperRunCount;
extern const UpperExpansion kUpperExpansions[];
extern const std::size_t kUpperExpansionCount;

}  // namespace vendor_ledger::unicode_table
