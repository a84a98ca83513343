// `sales receipt <REF>`: the receipt file and what the console shows.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "expected_receipt.hpp"
#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

std::string oak_pine_receipt(const std::string& status) {
  return expected_receipt("CM-HA4B1",
                 "Date issued      2025-03-14\n"
                 "Customer         Oak & Pine Joinery\n"
                 "Installation no  H-5F20A4B1\n"
                 "Licence          Perpetual licence \u2014 does not expire\n"
                 "\n"
                 "Amount           R5000.00\n"
                 "Status           " +
                     status + "\n");
}

const std::string kKloofReceipt = expected_receipt("CM-K9E2",
                                          "Date issued      2025-03-15\n"
                                          "Customer         Kloof Street Kitchens\n"
                                          "Installation no  K-77C3D9E2\n"
                                          "Licence          yearly \u2014 runs to 2026-03-16\n"
                                          "\n"
                                          "Amount           R1500.00\n"
                                          "Status           PAID  2025-03-20\n");

std::string shown(const std::string& text, const std::string& path) {
  return text + "\nWritten to " + path + "\n";
}

using ReceiptCommand = SalesDir;

TEST_F(ReceiptCommand, WritesTheFileAndShowsIt) {
  struct Case {
    std::string typed;
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"CM-HA4B1", "receipt-CM-HA4B1.txt", oak_pine_receipt("UNPAID")},
      // Named after the stored reference, whatever was typed.
      {" cm-ha4b1", "receipt-CM-HA4B1.txt", oak_pine_receipt("UNPAID")},
      {"k-77c3d9e2", "receipt-CM-K9E2.txt", kKloofReceipt},
  };
  write(kLedger, kSampleLedger);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::filesystem::remove(dir_ / c.path);
    const Outcome run = sales({"receipt", c.typed, "ignored"});
    EXPECT_EQ(run.out, shown(c.text, c.path));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(read(c.path), c.text);
    EXPECT_EQ(read(kLedger), kSampleLedger);
  }
}

TEST_F(ReceiptCommand, OverwritesAnOlderReceiptWhole) {
  write(kLedger, kSampleLedger);
  write("receipt-CM-HA4B1.txt", std::string(5000, 'x'));
  EXPECT_EQ(sales({"receipt", "CM-HA4B1"}).ended, "exit 0");
  EXPECT_EQ(read("receipt-CM-HA4B1.txt"), oak_pine_receipt("UNPAID"));

  // Once paid, the next receipt says so.
  ASSERT_EQ(sales({"paid", "CM-HA4B1"}).err, "");
  const std::string marked = read(kLedger).value_or("");
  const std::string status = "PAID  " + date_of(first_paid_stamp(marked).value_or(-1));
  const Outcome run = sales({"receipt", "CM-HA4B1"});
  EXPECT_EQ(read("receipt-CM-HA4B1.txt"), oak_pine_receipt(status));
  EXPECT_EQ(run.out, shown(oak_pine_receipt(status), "receipt-CM-HA4B1.txt"));
  EXPECT_EQ(read(kLedger), marked);
  EXPECT_EQ(names(), (std::vector<std::string>{kLedger, "receipt-CM-HA4B1.txt"}));
}

TEST_F(ReceiptCommand, NotFoundSaysOneLine) {
  write(kLedger, kSampleLedger);
  const Outcome run = sales({"receipt", "cm-nope"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "No key issued against \"cm-nope\".\n");
  EXPECT_EQ(run.ended, "exit 0");
  EXPECT_EQ(names(), std::vector<std::string>{kLedger});
}

// A receipt that cannot be written is said on standard error, nothing goes
// to standard output, and nothing is written anywhere.
TEST_F(ReceiptCommand, RefusesWhatWouldNotBeAFileHere) {
  struct Case {
    const char* what;
    std::string reference;  // as it stands in the ledger line
    std::string path;       // as it is shown
    std::string reason;
  };
  const std::string not_a_name = "the reference cannot be part of a file name";
#ifdef _WIN32
  const std::string directory_in_the_way = windows_error(5);  // access denied
#else
  const std::string directory_in_the_way = "Is a directory (os error 21)";
#endif
  const Case cases[] = {
      {"a slash", "CM/1", "receipt-CM/1.txt", not_a_name},
      {"a way out", "../CM-1", "receipt-../CM-1.txt", not_a_name},
      {"dot dot", "..", "receipt-...txt", not_a_name},
      // Named as the seller's terminal can show it.
      {"a NUL", "CM\\u0000X", "receipt-CM\uFFFDX.txt", not_a_name},
      {"a directory in the way", "CM-HA4B1", "receipt-CM-HA4B1.txt", directory_in_the_way},
#ifdef _WIN32
      {"a backslash", "CM\\\\1", "receipt-CM\\1.txt", not_a_name},
      {"a drive or a second stream", "CM:1", "receipt-CM:1.txt", not_a_name},
      // A character that Windows allows in no file name: the system says so.
      {"a character Windows refuses", "CM<1>", "receipt-CM<1>.txt",
       windows_error(123)},  // invalid name
#endif
  };
  // Directories that a write through "/" would land in.
  std::filesystem::create_directory(dir_ / "receipt-CM");
  std::filesystem::create_directory(dir_ / "receipt-..");
  std::filesystem::create_directory(dir_ / "receipt-CM-HA4B1.txt");
  write(kLedger, "");
  const std::vector<std::string> before = names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ledger =
        R"({"issued":1741944600,"machine":"M-1","name":"Ash","reference":")" + c.reference +
        R"(","plan":"perpetual","amount_cents":500000})" + "\n";
    write(kLedger, ledger);
    const Outcome run = sales({"receipt", "M-1"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Could not write " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(names(), before);
    for (const char* dir : {"receipt-CM", "receipt-..", "receipt-CM-HA4B1.txt"}) {
      EXPECT_TRUE(std::filesystem::is_empty(dir_ / dir)) << dir;
    }
  }
}

// A link planted where the receipt goes is not followed: neither an existing
// target nor a dangling one is written.
TEST_F(ReceiptCommand, NeverWritesThroughALink) {
  // A link planted where the receipt goes, symbolic or hard (to the ledger
  // itself, say), is replaced by the receipt; what it led to keeps its bytes.
  write(kLedger, kSampleLedger);
  write("target.txt", "keep me\n");
  const std::filesystem::path receipt = dir_ / "receipt-CM-HA4B1.txt";
  const std::pair<const char*, std::function<bool()>> links[] = {
      {"to a file", [&] { return make_symbolic_link("target.txt", receipt); }},
      {"to nothing", [&] { return make_symbolic_link("dangling.txt", receipt); }},
      {"hard, to the ledger",
       [&] {
         std::error_code failed;
         std::filesystem::create_hard_link(dir_ / kLedger, receipt, failed);
         return !failed;
       }},
  };
  for (const auto& [what, plant] : links) {
    SCOPED_TRACE(what);
    std::filesystem::remove(receipt);
#ifdef _WIN32
    if (!plant()) continue;  // Windows makes symbolic links only for some
#else
    ASSERT_TRUE(plant());
#endif
    const Outcome run = sales({"receipt", "CM-HA4B1"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(run.out, shown(oak_pine_receipt("UNPAID"), "receipt-CM-HA4B1.txt"));
    EXPECT_FALSE(is_symbolic_link(receipt));
    EXPECT_EQ(read("receipt-CM-HA4B1.txt"), oak_pine_receipt("UNPAID"));
    EXPECT_EQ(read("target.txt"), "keep me\n");
    EXPECT_EQ(read("dangling.txt"), std::nullopt);
    EXPECT_EQ(read(kLedger), kSampleLedger);
    EXPECT_EQ(read("receipt-CM-HA4B1.txt.tmp"), std::nullopt);
  }
}

}  // namespace
}  // namespace sales_test
