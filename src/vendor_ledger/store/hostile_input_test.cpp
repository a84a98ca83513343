// Ledgers built to break a reader: very deep nesting, very long lines,
// control characters and bad bytes. None may crash or hang the load, and a
// rewrite must not lose what it cannot read.
#include <gtest/gtest.h>

#include <cstring>

#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

auto pay_first = [](std::vector<Sale>& sales) {
  if (sales.empty()) return false;
  sales.front().paid = 1;
  return true;
};

class HostileInput : public InTemporaryDirectory {
 protected:
  const Sale a_ = test_sale(1, "A"), b_ = test_sale(2, "B");
};

TEST_F(HostileInput, TenMillionOpenBracketsInAnUnknownMember) {
  const std::string deep = R"({"issued":3,"x":)" + std::string(10'000'000, '[') + "\n";
  write(kLedgerFile, test_line(a_) + deep + test_line(b_));
  EXPECT_EQ(load_ledger(), (std::vector<Sale>{a_, b_}));

  ASSERT_TRUE(update_ledger(pay_first).has_value());
  Sale paid = a_;
  paid.paid = 1;
  EXPECT_EQ(read(kLedgerFile), test_line(paid) + deep + test_line(b_));
}

TEST_F(HostileInput, AHundredMegabyteLine) {
  Sale huge = test_sale(3, "HUGE");
  huge.note = std::string(100'000'000, 'n');
  const std::string junk = "{\"issued\":" + std::string(1'000'000, '9') + "}\n";
  write(kLedgerFile, test_line(a_) + test_line(huge) + junk + test_line(b_));
  EXPECT_EQ(load_ledger(), (std::vector<Sale>{a_, huge, b_}));
}

TEST_F(HostileInput, ControlCharactersInEveryTextSurviveAppendAndRewrite) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  controls += "\x7F\"\\/\xE2\x80\xA8\xE2\x80\xA9";
  Sale odd = test_sale(3, controls);
  odd.machine = odd.name = odd.plan = odd.note = controls;
  odd.reference = std::string(10'000, 'R');

  ASSERT_TRUE(append_sale(a_).has_value());
  ASSERT_TRUE(append_sale(odd).has_value());
  ASSERT_TRUE(append_sale(b_).has_value());
  EXPECT_EQ(load_ledger(), (std::vector<Sale>{a_, odd, b_}));
  ASSERT_TRUE(update_ledger(pay_first).has_value());
  EXPECT_EQ(load_ledger()[1], odd);
}

// A ledger holding bytes that are not UTF-8 reads as empty; it must then
// never be rewritten, or every sale in it would be lost.
TEST_F(HostileInput, BadBytesInAnyFieldLeaveTheLedgerUntouched) {
  const char* fields[] = {"machine", "name", "reference", "plan", "note"};
  for (const char* field : fields) {
    std::string bad = test_line(a_);
    bad.insert(bad.find(std::string("\"") + field + "\":\"") + std::strlen(field) + 4, "\xC3(\xFF");
    const std::string ledger = test_line(b_) + bad + test_line(b_);
    write(kLedgerFile, ledger);
    EXPECT_TRUE(load_ledger().empty()) << field;
    const auto updated = update_ledger(pay_first);
    ASSERT_TRUE(updated.has_value()) << field;
    EXPECT_FALSE(*updated) << field;
    EXPECT_EQ(read(kLedgerFile), ledger) << field;
  }
}

}  // namespace
}  // namespace vendor_ledger
