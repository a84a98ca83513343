#include "receipt_name.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace sales {
namespace {

vendor_ledger::Sale sale_of(std::string reference, std::int64_t issued) {
  vendor_ledger::Sale sale;
  sale.reference = std::move(reference);
  sale.issued = issued;
  return sale;
}

// What stays, and what a file name or a terminal cannot take.
TEST(ReceiptName, TextInAFileName) {
  struct Case {
    std::string text, name;
  };
  const Case cases[] = {
      {"CM-HA4B1", "CM-HA4B1"},
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"...", "..."},
      {".hidden", ".hidden"},
      {"CM-\u00C9T\u00C9 \u65E5\u672C \U0001F4B0", "CM-\u00C9T\u00C9 \u65E5\u672C \U0001F4B0"},
      {"CM\uFFFD", "CM\uFFFD"},
      // C0 (NUL, tab, line feed, escape), DEL and C1, each one character.
      {std::string("A\0B", 3), "A\uFFFDB"},
      {"A\tB\nC\x1b[2J", "A\uFFFDB\uFFFDC\uFFFD[2J"},
      {"A\x7F" "B\u0085C\u009F", "A\uFFFDB\uFFFDC\uFFFD"},
      // Bidirectional overrides and isolates; U+00A0 is a letter's space.
      {"A\u202Etxt.exe\u2066B\u2069\u00A0", "A\uFFFDtxt.exe\uFFFDB\uFFFD\u00A0"},
      // Bytes that are not UTF-8.
      {"A\xFF" "B\xC3", "A\uFFFDB\uFFFD"},
      {"a/b", "a\uFFFDb"},
      {"../CM-1", "..\uFFFDCM-1"},
      {"/", "\uFFFD"},
#ifdef _WIN32
      {"a\\b", "a\uFFFDb"},
      {"C:", "C\uFFFD"},
      {"CM<1>\"|?*", "CM\uFFFD1\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
#else
      {"a\\b", "a\\b"},
      {"C:", "C:"},
      {"CM<1>\"|?*", "CM<1>\"|?*"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name_text(c.text), c.name) << c.text;
  }
}

// The first sale keeps the name `sales` has always given; every later one
// has the moment of its issue, and those of one second a count.
TEST(ReceiptName, EverySaleItsOwnName) {
  constexpr std::int64_t k20250812 = 1754956800;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string reference;
    std::int64_t issued;
    ReceiptPlace place;
    std::string name;
  };
  const Case cases[] = {
      {"CM-HA4B1", k20250812, {}, "receipt-CM-HA4B1.txt"},
      {"CM-J234A", k20250812, {.first = false}, "receipt-CM-J234A-2025-08-12-000000.txt"},
      {"CM-J234A", k20250812 + 15 * 3600 + 30 * 60 + 5, {.first = false},
       "receipt-CM-J234A-2025-08-12-153005.txt"},
      {"CM-J234A", k20250812 + 86399, {.first = false}, "receipt-CM-J234A-2025-08-12-235959.txt"},
      {"CM-J234A", k20250812 + 86399, {.first = false, .same_second_before = 1},
       "receipt-CM-J234A-2025-08-12-235959-2.txt"},
      {"CM-J234A", k20250812, {.first = false, .same_second_before = 9},
       "receipt-CM-J234A-2025-08-12-000000-10.txt"},
      // Before 1970 a second of the day still counts from midnight.
      {"CM-1", -1, {.first = false}, "receipt-CM-1-1969-12-31-235959.txt"},
      {"CM-1", kMax, {.first = false}, "receipt-CM-1-" + vendor_ledger::date_text(kMax) + "-153007.txt"},
      {"CM-1", kMin, {.first = false}, "receipt-CM-1-" + vendor_ledger::date_text(kMin) + "-082952.txt"},
      {"CM/\x1b", k20250812, {.first = false}, "receipt-CM\uFFFD\uFFFD-2025-08-12-000000.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(receipt_file_name(sale_of(c.reference, c.issued), c.place), c.name);
  }
}

}  // namespace
}  // namespace sales
