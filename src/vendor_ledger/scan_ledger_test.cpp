// scan_ledger hands over the records load_ledger gives, in the same order,
// and its answer still covers the whole file after the visit stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/test_directory.hpp"
#include "vendor_ledger/test_sales.hpp"

namespace vendor_ledger {
namespace {

class ScanLedger : public InTemporaryDirectory {
 protected:
  // Every record scan_ledger hands over, and its answer.
  static std::pair<std::vector<Sale>, bool> scanned(std::size_t stop_after = SIZE_MAX) {
    std::vector<Sale> seen;
    const bool read = scan_ledger([&](const Sale& s) {
      seen.push_back(s);
      return seen.size() < stop_after;
    });
    return {seen, read};
  }
};

const std::string a = sale_json(test_sale(1, "A")), b = sale_json(test_sale(2, "B"));

TEST_F(ScanLedger, HandsOverWhatLoadLedgerGives) {
  const std::string ledgers[] = {
      a + "\n" + b + "\n",
      a + "\r\n\n  \nnot json\n" + b,
      "{ \"issued\": 2, \"machine\": \"H-B\", \"name\": \"B\", \"reference\": \"B\", "
      "\"plan\": \"monthly\", \"amount_cents\": 2500 }\n" +
          a + "\n",
  };
  for (const std::string& text : ledgers) {
    write(kLedgerFile, text);
    const auto [seen, read] = scanned();
    EXPECT_TRUE(read) << text;
    EXPECT_EQ(seen, load_ledger()) << text;
    EXPECT_EQ(seen.size(), 2u) << text;
  }
}

TEST_F(ScanLedger, NoLedgerOrOneNotUtf8IsNoAnswer) {
  EXPECT_FALSE(scanned().second);  // absent
  std::filesystem::create_directory(kLedgerFile);
  EXPECT_FALSE(scanned().second);  // not a regular file
  std::filesystem::remove(kLedgerFile);
  // A bad byte after the point where the visit stops still counts.
  for (const std::string& text :
       {"\xFF\n" + a + "\n", a + "\n" + b + "\n\xC3(\n", a + "\n\xE6\x97"}) {
    write(kLedgerFile, text);
    EXPECT_FALSE(scanned(1).second) << text;
  }
}

TEST_F(ScanLedger, StopsWhenTheVisitSaysSo) {
  write(kLedgerFile, a + "\n" + b + "\n");
  const auto [seen, read] = scanned(1);
  EXPECT_TRUE(read);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front().reference, "A");
}

}  // namespace
}  // namespace vendor_ledger
