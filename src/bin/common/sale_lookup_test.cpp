#include "sale_lookup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sales {
namespace {

using vendor_ledger::Sale;

Sale sale(std::string reference, std::string machine) {
  Sale made;
  made.machine = std::move(machine);
  made.reference = std::move(reference);
  return made;
}

TEST(FindSale, TypedTextNamesASaleByReferenceOrInstallation) {
  const std::vector<Sale> ledger = {
      sale("CM-HA4B1", "H-5F20A4B1"),   // 0
      sale("CM-HA4B1", "H-OTHER"),      // 1: same reference, later
      sale("CM-KEY", "M-STRASSE"),      // 2
      sale("CM-SP ", "M-SPACED"),       // 3: stored with a trailing space
      sale("CM-X1", "SHARED"),          // 4
      sale("SHARED", "M-5"),            // 5: its reference is 4's machine
      sale("CM-\u00C9T\u00C9", "M-6"),  // 6
      sale("CM-X7", "SHARED"),          // 7
  };
  struct Case {
    std::string typed;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"CM-HA4B1", 0},
      {"cm-ha4b1", 0},
      {"Cm-Ha4B1", 0},
      {"  CM-HA4B1\t\n", 0},
      // Unicode white space, not only ASCII, is trimmed.
      {"\u3000CM-HA4B1\u00A0\u2028", 0},
      {"h-5f20a4b1", 0},
      {"h-other", 1},
      // Full upper-case mapping: one letter may become two.
      {"m-stra\u00DFe", 2},
      {"cm-\u00E9t\u00E9", 6},
      // The typed text is trimmed and the stored one is not.
      {"CM-SP ", std::nullopt},
      {"CM-SP", std::nullopt},
      {"m-spaced", 3},
      // The first sale that matches either way wins.
      {"shared", 4},
      // Inner spaces and partial texts are not trimmed into a match.
      {"CM- HA4B1", std::nullopt},
      {"CM-HA4B", std::nullopt},
      {"CM-HA4B12", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      // Not UTF-8: matches nothing, even where the bytes would.
      {"CM-HA4B1\xFF", std::nullopt},
      {"\xC3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_sale(ledger, c.typed), c.found) << '"' << c.typed << '"';
  }
}

// Stored text that is not ASCII is upper-cased in full before it is
// compared, even where its upper case is plain ASCII; stored ASCII is
// compared letter by letter.
TEST(FindSale, StoredTextIsUpperCasedInFull) {
  const std::vector<Sale> ledger = {
      sale("cm-stra\u00DFe", "M-0"),    // 0: upper case STRASSE, one letter longer
      sale("\uFB00", "M-1"),            // 1: the ligature ff, upper case FF
      sale("cm-\u00E9t\u00E9", "M-2"),  // 2
      sale("cm-lower", "m-3"),          // 3
  };
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"CM-STRASSE", 0},
      {"cm-strasse", 0},
      {"cm-stra\u00DFe", 0},
      {"CM-STRASE", std::nullopt},
      {"FF", 1},
      {"ff", 1},
      {"\uFB00", 1},
      {"F", std::nullopt},
      {"CM-\u00C9T\u00C9", 2},
      {"CM-ETE", std::nullopt},
      {"CM-LOWER", 3},
      {"M-3", 3},
      {"CM-LOWE", std::nullopt},
  };
  for (const auto& [typed, found] : cases) {
    EXPECT_EQ(find_sale(ledger, typed), found) << '"' << typed << '"';
  }
}

TEST(FindSale, EmptyTextFindsTheFirstEmptyReferenceOrInstallation) {
  const std::vector<Sale> ledger = {sale("CM-A", "M-A"), sale("CM-B", ""), sale("", "M-C")};
  EXPECT_EQ(find_sale(ledger, ""), 1u);
  EXPECT_EQ(find_sale(ledger, " \t "), 1u);
  EXPECT_EQ(find_sale(std::vector<Sale>{}, ""), std::nullopt);
}

TEST(FindSale, BytesThatAreNotUtf8NeverMatch) {
  const std::vector<Sale> ledger = {sale("\xFF", "\xC3")};
  EXPECT_EQ(find_sale(ledger, "\xFF"), std::nullopt);
  EXPECT_EQ(find_sale(ledger, "\xC3"), std::nullopt);
}

TEST(NotFoundLine, QuotesTheTypedTextWithBadBytesReplaced) {
  EXPECT_EQ(not_found_line(" cm-x "), "No key issued against \" cm-x \".\n");
  EXPECT_EQ(not_found_line(""), "No key issued against \"\".\n");
  EXPECT_EQ(not_found_line("CM-\xFF\xFE"), "No key issued against \"CM-\uFFFD\uFFFD\".\n");
}

}  // namespace
}  // namespace sales
