#include "sales_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sales {
namespace {

using vendor_ledger::Sale;

constexpr std::int64_t kMarch14 = 1741944600;  // 2025-03-14 09:30 UTC
constexpr std::int64_t kMarch20 = 1742483100;  // 2025-03-20
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Sale sale(std::string reference, std::string name, std::string plan, std::int64_t amount,
          std::optional<std::int64_t> paid = std::nullopt, std::int64_t issued = kMarch14) {
  Sale made;
  made.issued = issued;
  made.machine = "H-5F20A4B1";
  made.name = std::move(name);
  made.reference = std::move(reference);
  made.plan = std::move(plan);
  made.amount_cents = amount;
  made.paid = paid;
  return made;
}

Sale test_key() {
  Sale key = sale("CM-TEST", "Test", "test", 0);
  key.expires = kMarch14 + 180;
  key.test = true;
  return key;
}

TEST(SalesReport, HeaderPutsEachWordInItsColumn) {
  std::string out;
  append_header(out);
  EXPECT_EQ(out, "ISSUED       REFERENCE  CUSTOMER             PLAN           AMOUNT  PAID\n");
}

TEST(SalesReport, RowLayout) {
  struct Case {
    const char* what;
    Sale sale;
    const char* row;
  };
  const Case cases[] = {
      {"unpaid", sale("CM-HA4B1", "Oak & Pine Joinery", "perpetual", 500000),
       "2025-03-14   CM-HA4B1   Oak & Pine Joinery   perpetual    R5000.00  \u2014 owing\n"},
      {"paid", sale("CM-HA4B1", "Oak & Pine Joinery", "yearly", 150000, kMarch20),
       "2025-03-14   CM-HA4B1   Oak & Pine Joinery   yearly       R1500.00  2025-03-20\n"},
      {"a 12-character reference pushes the rest two columns right",
       sale("CM-QRST12345", "Oak & Pine Joinery", "monthly", 15000, kMarch20),
       "2025-03-14   CM-QRST12345 Oak & Pine Joinery   monthly       R150.00  2025-03-20\n"},
      {"a 25-character name is cut to 20",
       sale("CM-HA4B1", "Hout Bay Cabinetmakers CC", "perpetual", 500000),
       "2025-03-14   CM-HA4B1   Hout Bay Cabinetmake perpetual    R5000.00  \u2014 owing\n"},
      {"a name is cut by characters, not bytes",
       sale("CM-HA4B1", "\u00C9b\u00E9nisterie Lef\u00E8vre et Fils", "perpetual", 500000),
       "2025-03-14   CM-HA4B1   \u00C9b\u00E9nisterie Lef\u00E8vre  perpetual    R5000.00  \u2014 "
       "owing\n"},
      {"accented letters pad as one character each",
       sale("CM-HA4B1", "Caf\u00E9 Lumi\u00E8re", "perpetual", 500000),
       "2025-03-14   CM-HA4B1   Caf\u00E9 Lumi\u00E8re         perpetual    R5000.00  \u2014 "
       "owing\n"},
      {"an empty name fills 20 spaces", sale("CM-HA4B1", "", "", 0),
       "2025-03-14   CM-HA4B1                                        R0.00  \u2014 owing\n"},
      {"a long plan and a long amount push right",
       sale("CM-HA4B1", "Oak & Pine Joinery", "1000000 days", 123456789, kMarch20),
       "2025-03-14   CM-HA4B1   Oak & Pine Joinery   1000000 days R1234567.89  2025-03-20\n"},
      {"a negative amount", sale("CM-HA4B1", "Oak & Pine Joinery", "perpetual", -50),
       "2025-03-14   CM-HA4B1   Oak & Pine Joinery   perpetual      R-0.50  \u2014 owing\n"},
      // Printable ASCII shows as it stands; DEL and the other control
      // characters are bytes of ASCII too, and must not pass with it.
      {"DEL in a name is shown replaced, one column wide",
       sale("CM-HA4B1", "Oak\x7FPine", "perpetual", 500000),
       "2025-03-14   CM-HA4B1   Oak\uFFFDPine             perpetual    R5000.00  \u2014 owing\n"},
      {"an escape sequence in a reference is shown harmless",
       sale("CM-\x1B[2J", "Oak & Pine Joinery", "perpetual", 500000),
       "2025-03-14   CM-\uFFFD[2J    Oak & Pine Joinery   perpetual    R5000.00  \u2014 owing\n"},
      {"a tab in a plan", sale("CM-HA4B1", "Oak & Pine Joinery", "per\tpetual", 500000),
       "2025-03-14   CM-HA4B1   Oak & Pine Joinery   per\uFFFDpetual   R5000.00  \u2014 owing\n"},
      {"a name with a control character past its cut",
       sale("CM-HA4B1", "Hout Bay Cabinetmakers\x1B", "perpetual", 500000),
       "2025-03-14   CM-HA4B1   Hout Bay Cabinetmake perpetual    R5000.00  \u2014 owing\n"},
      {"eight bytes of ASCII, then DEL, in a name",
       sale("CM-HA4B1", "Cabinets\x7F", "perpetual", 500000),
       "2025-03-14   CM-HA4B1   Cabinets\uFFFD            perpetual    R5000.00  \u2014 owing\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_row(out, c.sale);
    EXPECT_EQ(out, c.row) << c.what;
  }
}

// Remembered dates must be the dates: moments on both sides of midnight,
// before 1970 and at the ends of the range, and days a multiple of 64 apart,
// which are remembered in the same place, asked one after another.
TEST(SalesReport, RememberedDatesAreTheDates) {
  constexpr std::int64_t k64Days = 64 * 86400;
  const std::int64_t moments[] = {
      0,        86399, 86400,        86399,    -1,           -86400,       -86401,   -86400, kMin,
      kMin + 1, kMax,  kMax - 86400, kMarch14, kMarch14 + 1, kMarch14 - 1, kMarch20, 0,
      kMarch14 + k64Days, kMarch14, kMarch14 - k64Days, kMarch14 + k64Days, -k64Days, 0,
      -k64Days - 1, kMin + k64Days, kMin};
  DateTexts dates;
  for (const std::int64_t secs : moments) {
    EXPECT_EQ(dates.of(secs), vendor_ledger::date_text(secs)) << secs;
  }
}

TEST(SalesReport, TotalsBlock) {
  struct Case {
    const char* what;
    std::vector<Sale> ledger;
    const char* text;
  };
  const Case cases[] = {
      {"one sale, paid",
       {sale("A", "", "perpetual", 500000, kMarch20)},
       "\n1 key issued\n"
       "  1 \u00D7 perpetual\n"
       "  invoiced  R5000.00\n"
       "  received  R5000.00\n"},
      {"plan lines in their fixed order, zero counts left out",
       {sale("A", "", "monthly", 15000), sale("B", "", "perpetual", 500000, kMarch20),
        sale("C", "", "perpetual", 500000)},
       "\n3 keys issued\n"
       "  2 \u00D7 perpetual\n"
       "  1 \u00D7 monthly\n"
       "  invoiced  R10150.00\n"
       "  received  R5000.00\n"
       "  OWING     R5150.00   (sales owing, to see which)\n"},
      {"other plan words count as keys and money but get no plan line",
       {sale("A", "", "Yearly", 100), sale("B", "", "45 days", 200, kMarch20),
        sale("C", "", "", 300), sale("D", "", "yearly", 400, kMarch20)},
       "\n4 keys issued\n"
       "  1 \u00D7 yearly\n"
       "  invoiced  R10.00\n"
       "  received  R6.00\n"
       "  OWING     R4.00   (sales owing, to see which)\n"},
      {"one test key, left out of every total",
       {sale("A", "", "perpetual", 500000), test_key()},
       "\n1 key issued\n"
       "  1 \u00D7 perpetual\n"
       "  invoiced  R5000.00\n"
       "  received  R0.00\n"
       "  OWING     R5000.00   (sales owing, to see which)\n"
       "\n(1 test key in the ledger, not counted)\n"},
      {"three test keys, even paid and priced",
       {test_key(), sale("A", "", "monthly", 15000, kMarch20), test_key(),
        [] {
          Sale key = test_key();
          key.amount_cents = 999;
          key.paid = kMarch20;
          return key;
        }()},
       "\n1 key issued\n"
       "  1 \u00D7 monthly\n"
       "  invoiced  R150.00\n"
       "  received  R150.00\n"
       "\n(3 test keys in the ledger, not counted)\n"},
      {"every sale free",
       {sale("A", "", "45 days", 0), sale("B", "", "45 days", 0, kMarch20)},
       "\n2 keys issued\n"
       "  invoiced  R0.00\n"
       "  received  R0.00\n"},
      {"received above invoiced owes nothing",
       {sale("A", "", "", -500), sale("B", "", "", 200, kMarch20)},
       "\n2 keys issued\n"
       "  invoiced  R-3.00\n"
       "  received  R2.00\n"},
      // Beyond the 64-bit range a total is still the exact sum.
      {"two of the largest amounts, unpaid",
       {sale("A", "", "", kMax), sale("B", "", "", kMax)},
       "\n2 keys issued\n"
       "  invoiced  R184467440737095516.14\n"
       "  received  R0.00\n"
       "  OWING     R184467440737095516.14   (sales owing, to see which)\n"},
      {"a total that passes the limit and comes back is exact",
       {sale("A", "", "", kMax, kMarch20), sale("B", "", "", kMax, kMarch20),
        sale("C", "", "", kMin)},
       "\n3 keys issued\n"
       "  invoiced  R92233720368547758.06\n"
       "  received  R184467440737095516.14\n"},
      {"something is owed beyond the 64-bit range too",
       {sale("A", "", "", kMax, kMarch20), sale("B", "", "", kMax),
        sale("C", "", "", kMax, kMarch20)},
       "\n3 keys issued\n"
       "  invoiced  R276701161105643274.21\n"
       "  received  R184467440737095516.14\n"
       "  OWING     R92233720368547758.07   (sales owing, to see which)\n"},
      {"two of the smallest amounts",
       {sale("A", "", "", kMin), sale("B", "", "", kMin, kMarch20)},
       "\n2 keys issued\n"
       "  invoiced  R-184467440737095516.16\n"
       "  received  R-92233720368547758.08\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_totals(out, totals_of(c.ledger));
    EXPECT_EQ(out, c.text) << c.what;
  }
}

TEST(SalesReport, MessagesInPlaceOfATable) {
  const std::string empty_ledger =
      "No keys issued yet.\n"
      "\n"
      "The ledger fills itself in as you issue keys \u2014 see issue-key.cmd.\n";
  const std::string nothing_owed = "Nothing outstanding \u2014 every key is paid for.\n";
  const std::vector<Sale> none;
  const std::vector<Sale> only_tests = {test_key(), test_key()};
  const std::vector<Sale> all_paid = {sale("A", "", "perpetual", 500000, kMarch20)};

  EXPECT_EQ(report_text(none, false), empty_ledger);
  EXPECT_EQ(report_text(none, true), empty_ledger);
  EXPECT_EQ(report_text(only_tests, false), "No sales yet.\n");
  EXPECT_EQ(report_text(only_tests, true), nothing_owed);
  EXPECT_EQ(report_text(all_paid, true), nothing_owed);
}

// Newest first by the stored second; sales of the same second keep their
// ledger order; test keys and (when asked) paid sales stay out of the table
// but not out of the totals.
TEST(SalesReport, WholeReport) {
  const std::int64_t day = 86400;
  const std::vector<Sale> ledger = {
      sale("CM-OLD1", "First Customer", "perpetual", 500000, kMarch20, kMarch14 - 2 * day),
      sale("CM-SAME1", "Same Second One", "monthly", 15000, std::nullopt, kMarch14),
      test_key(),
      sale("CM-SAME2", "Same Second Two", "monthly", 15000, kMarch20, kMarch14),
      sale("CM-LATE", "Later That Day", "yearly", 150000, std::nullopt, kMarch14 + 3600),
  };

  // The same totals under both listings.
  const std::string totals =
      "4 keys issued\n"
      "  1 \u00D7 perpetual\n"
      "  1 \u00D7 yearly\n"
      "  2 \u00D7 monthly\n"
      "  invoiced  R6800.00\n"
      "  received  R5150.00\n"
      "  OWING     R1650.00   (sales owing, to see which)\n"
      "\n"
      "(1 test key in the ledger, not counted)\n";
  EXPECT_EQ(report_text(ledger, false),
            "ISSUED       REFERENCE  CUSTOMER             PLAN           AMOUNT  PAID\n"
            "2025-03-14   CM-LATE    Later That Day       yearly       R1500.00  \u2014 owing\n"
            "2025-03-14   CM-SAME1   Same Second One      monthly       R150.00  \u2014 owing\n"
            "2025-03-14   CM-SAME2   Same Second Two      monthly       R150.00  2025-03-20\n"
            "2025-03-12   CM-OLD1    First Customer       perpetual    R5000.00  2025-03-20\n"
            "\n" + totals);

  EXPECT_EQ(report_text(ledger, true),
            "ISSUED       REFERENCE  CUSTOMER             PLAN           AMOUNT  PAID\n"
            "2025-03-14   CM-LATE    Later That Day       yearly       R1500.00  \u2014 owing\n"
            "2025-03-14   CM-SAME1   Same Second One      monthly       R150.00  \u2014 owing\n"
            "\n" + totals);
}

// The references of the report's rows, top to bottom.
std::vector<std::string> listed_references(std::span<const Sale> ledger) {
  const std::string text = report_text(ledger, false);
  std::vector<std::string> listed;
  std::size_t line = text.find('\n') + 1;  // past the header
  while (text[line] != '\n') {
    // The word after the date, which is wider for years past 9999.
    const std::size_t from = text.find_first_not_of(' ', text.find(' ', line));
    listed.push_back(text.substr(from, text.find(' ', from) - from));
    line = text.find('\n', line) + 1;
  }
  return listed;
}

// Enough sales that a sort which is not stable visibly reorders those of
// the same second.
TEST(SalesReport, SalesOfTheSameSecondKeepTheirLedgerOrder) {
  std::vector<Sale> ledger;
  for (int i = 0; i < 60; ++i) {
    ledger.push_back(sale("R" + std::to_string(i), "", "", 0, std::nullopt, kMarch14 + (i % 3)));
  }
  std::vector<std::string> expected;
  for (int second = 2; second >= 0; --second) {
    for (int i = second; i < 60; i += 3) expected.push_back("R" + std::to_string(i));
  }

  EXPECT_EQ(listed_references(ledger), expected);
}

// A ledger already in order of issue is listed without a sort; the listing
// must be the one the stable sort gives, however the seconds repeat.
TEST(SalesReport, LedgersInOrderOfIssueListAsTheStableSortWould) {
  const std::vector<std::vector<int>> orders = {
      {0},
      {0, 1, 2, 3},
      {0, 0, 0, 0},
      {0, 0, 1, 1, 1, 2, 3, 3},
      {5, 5, 5, 7, 9, 9},
      {3, 2, 1, 0},        // newest first: sorted
      {0, 1, 1, 0, 2, 2},  // out of order: sorted
  };
  for (const auto& seconds : orders) {
    std::vector<Sale> ledger;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
      ledger.push_back(
          sale("R" + std::to_string(i), "", "", 0, std::nullopt, kMarch14 + seconds[i]));
    }
    std::vector<Sale> expected_order = ledger;
    std::stable_sort(expected_order.begin(), expected_order.end(),
                     [](const Sale& a, const Sale& b) { return a.issued > b.issued; });
    std::vector<std::string> expected;
    for (const Sale& s : expected_order) expected.push_back(s.reference);

    EXPECT_EQ(listed_references(ledger), expected) << "ledger of " << seconds.size();
  }
}

// Moments far apart, before 1970 and at the ends of the range, in no order
// and repeated: listed newest first as the stable sort lists them, the
// same second in ledger order, however wide the span of moments.
TEST(SalesReport, MomentsFarApartSortAsTheStableSortWould) {
  const std::vector<std::vector<std::int64_t>> orders = {
      {kMax, kMin, 0, kMax, -1, kMin, 1, kMin + 1, kMax - 1, 0},
      {-86400, 86400, -86400, -1, 0, -86401},
      {std::int64_t{1} << 40, 0, std::int64_t{1} << 40, 5, (std::int64_t{1} << 22) + 3,
       std::int64_t{1} << 11, (std::int64_t{1} << 11) - 1, 5},
      {kMarch14 + 2048, kMarch14, kMarch14 + 2047, kMarch14 + 4096, kMarch14, kMarch14 + 2048},
  };
  for (const auto& moments : orders) {
    std::vector<Sale> ledger;
    for (std::size_t i = 0; i < moments.size(); ++i) {
      ledger.push_back(sale("R" + std::to_string(i), "", "", 0, std::nullopt, moments[i]));
    }
    std::vector<Sale> expected_order = ledger;
    std::stable_sort(expected_order.begin(), expected_order.end(),
                     [](const Sale& a, const Sale& b) { return a.issued > b.issued; });
    std::vector<std::string> expected;
    for (const Sale& s : expected_order) expected.push_back(s.reference);

    EXPECT_EQ(listed_references(ledger), expected) << "moments from " << moments[0];
  }
}

// The report of a ledger read in parts, each into a report of its own, is
// the report of the whole, wherever the parts begin and however many are
// empty: rows, same-second order, sorting and totals alike.
TEST(SalesReport, PartsPutTogetherGiveTheReportOfTheWhole) {
  std::vector<Sale> ledger;
  for (int i = 0; i < 12; ++i) {
    const std::optional<std::int64_t> paid =
        i % 3 == 0 ? std::optional<std::int64_t>(kMarch20) : std::nullopt;
    // Seconds repeat and go back once, so both the in-order path and the
    // sort are taken, depending on where the parts fall.
    const std::int64_t issued = kMarch14 + (i < 8 ? i / 2 : i - 9);
    const char* plans[] = {"perpetual", "yearly", "monthly", "other"};
    ledger.push_back(sale("R" + std::to_string(i), "Customer", plans[i % 4],
                          i == 5 || i == 6 ? kMax : 1000 * i, paid, issued));
  }
  ledger.insert(ledger.begin() + 4, test_key());
  const std::vector<std::vector<std::size_t>> all_cuts = {
      {0}, {1}, {6}, {13}, {0, 0}, {3, 3, 9}, {2, 5, 8, 11}, {13, 13}};
  for (const bool owing : {false, true}) {
    const std::string whole = report_text(ledger, owing);
    for (std::size_t cut = 0; cut <= ledger.size(); ++cut) {
      const std::size_t cuts[] = {cut};
      EXPECT_EQ(report_text(ledger, owing, cuts), whole) << "cut at " << cut;
    }
    for (const auto& cuts : all_cuts) {
      EXPECT_EQ(report_text(ledger, owing, cuts), whole) << cuts.size() << " cuts";
    }
    // The parts put together must also be the parts' records, not just any report.
    EXPECT_NE(whole.find("R11"), std::string::npos);
  }
}

}  // namespace
}  // namespace sales

namespace sales {
namespace {

// The report as its rules say, laid out row by row from a sorted copy: the
// kept rows must come back whole, over many blocks of them.
std::string expected_report(std::vector<Sale> ledger) {
  const Totals totals = totals_of(ledger);
  std::erase_if(ledger, [](const Sale& sale) { return sale.test; });
  std::stable_sort(ledger.begin(), ledger.end(),
                   [](const Sale& a, const Sale& b) { return a.issued > b.issued; });
  std::string text;
  append_header(text);
  for (const Sale& sale : ledger) append_row(text, sale);
  append_totals(text, totals);
  return text;
}

TEST(SalesReport, RowsOverManyBlocksComeBackWhole) {
  // About 14 MB of rows of every length, a few far longer than most (one
  // over a whole block), seconds that repeat, in order and then not; more
  // rows than one chunk of the listing holds.
  std::vector<Sale> ledger;
  for (int i = 0; i < 140000; ++i) {
    std::string reference = "CM-" + std::string(static_cast<std::size_t>(i % 37), 'R');
    if (i % 9973 == 0) reference += std::string(static_cast<std::size_t>(600 + i / 10), 'L');
    if (i == 30001) reference += std::string(std::size_t{5} << 20, 'B');
    reference += std::to_string(i);
    ledger.push_back(sale(reference, "Customer " + std::to_string(i % 101), "yearly", i,
                          std::nullopt, kMarch14 + i / 3));
  }
  for (const bool shuffled : {false, true}) {
    if (shuffled) {
      for (std::size_t i = 0; i < ledger.size(); i += 7) {
        std::swap(ledger[i], ledger[(i * 7919) % ledger.size()]);
      }
    }
    const std::string expected = expected_report(ledger);
    const std::size_t cuts[] = {12345, 30001, 30002, 47000, 139999};
    EXPECT_TRUE(report_text(ledger, false) == expected) << "shuffled: " << shuffled;
    EXPECT_TRUE(report_text(ledger, false, cuts) == expected) << "in parts, shuffled: " << shuffled;
  }
}

}  // namespace
}  // namespace sales
