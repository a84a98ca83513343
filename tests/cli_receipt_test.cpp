// `sales receipt <REF>`: the receipt file and what the console shows.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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

#ifndef _WIN32  // names here are UTF-8; Windows' own are held by receipt_name_test
// A character that a file name cannot hold, or that would drive the
// seller's terminal, stands in the file's name as U+FFFD, as the terminal
// shows it: the file said to be written is the one on disk, and nothing is
// written outside the current folder.
TEST_F(ReceiptCommand, NamesTheFileAsItIsShown) {
  struct Case {
    const char* what;
    std::string reference;  // as it stands in the ledger line
    std::string path;       // as it is written and shown
  };
  const Case cases[] = {
      {"an escape sequence", "CM-\\u001b[2J", "receipt-CM-\uFFFD[2J.txt"},
      {"a carriage return", "CM-\\r1", "receipt-CM-\uFFFD1.txt"},
      {"a C1 control", "CM-\u00851", "receipt-CM-\uFFFD1.txt"},
      {"a right-to-left override", "CM-\u202Etxt.exe", "receipt-CM-\uFFFDtxt.exe.txt"},
      {"an isolate", "CM-\u20661\u2069", "receipt-CM-\uFFFD1\uFFFD.txt"},
      {"a NUL", "CM\\u0000X", "receipt-CM\uFFFDX.txt"},
      {"a slash", "CM/1", "receipt-CM\uFFFD1.txt"},
      {"a way out", "../CM-1", "receipt-..\uFFFDCM-1.txt"},
      {"letters of other scripts stay", "CM-\u00C9T\u00C9-\u65E5", "receipt-CM-\u00C9T\u00C9-\u65E5.txt"},
      {"a backslash is a letter here", "CM\\\\1", "receipt-CM\\1.txt"},
      {"so is a colon", "CM:1", "receipt-CM:1.txt"},
  };
  std::filesystem::create_directory(dir_ / "receipt-CM");
  std::filesystem::create_directory(dir_ / "receipt-..");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ledger =
        R"({"issued":1741944600,"machine":"M-1","name":"Ash","reference":")" + c.reference +
        R"(","plan":"perpetual","amount_cents":500000})" + "\n";
    write(kLedger, ledger);
    const Outcome run = sales({"receipt", "M-1"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_TRUE(run.out.ends_with("\nWritten to " + c.path + "\n")) << run.out;
    EXPECT_TRUE(read(c.path).has_value()) << c.path;
    std::vector<std::string> wanted = {kLedger, "receipt-../", "receipt-CM/", c.path};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(names(), wanted);
    std::filesystem::remove(dir_ / c.path);
    for (const char* dir : {"receipt-CM", "receipt-.."}) {
      EXPECT_TRUE(std::filesystem::is_empty(dir_ / dir)) << dir;
    }
  }
}
#endif

// A receipt that cannot be written is said on standard error, nothing goes
// to standard output, and nothing is written anywhere.
TEST_F(ReceiptCommand, RefusesWhatWouldNotBeAFileHere) {
  struct Case {
    const char* what;
    std::function<bool()> plant;  // false where this system cannot
    std::string reason;
  };
  const std::filesystem::path receipt = dir_ / "receipt-CM-HA4B1.txt";
  const Case cases[] = {
      {"a folder in the way", [&] { return std::filesystem::create_directory(receipt); },
       "that is a folder, not a file"},
      // The same file as the ledger: what `sales` reads is never replaced.
      {"a hard link to the ledger",
       [&] {
         std::error_code failed;
         std::filesystem::create_hard_link(dir_ / kLedger, receipt, failed);
         return !failed;
       },
       "that is the ledger under another name (keys-issued.jsonl); choose another name"},
      {"a symbolic link to the ledger", [&] { return make_symbolic_link(kLedger, receipt); },
       "that is the ledger under another name (keys-issued.jsonl); choose another name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(receipt);
    write(kLedger, kSampleLedger);
#ifdef _WIN32
    if (!c.plant()) continue;  // Windows makes links only for some
#else
    ASSERT_TRUE(c.plant());
#endif
    const std::filesystem::file_type planted = std::filesystem::symlink_status(receipt).type();
    const std::vector<std::string> before = names();
    const Outcome run = sales({"receipt", "CM-HA4B1"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Could not write receipt-CM-HA4B1.txt: " + c.reason + "\n");
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(names(), before);
    EXPECT_EQ(std::filesystem::symlink_status(receipt).type(), planted);
    EXPECT_EQ(read(kLedger), kSampleLedger);
  }
}

// Every reference that makes a file name in this folder gets its receipt,
// however near the longest name it comes, and whatever another writer's
// temporary file would be called.
TEST_F(ReceiptCommand, WritesEveryNameThatFits) {
  std::vector<std::string> references = {"..", ".", "CM-HA4B1"};
#ifndef _WIN32
  // "receipt-" + 243 + ".txt" is 255 bytes, the longest name there is.
  for (const std::size_t length : {std::size_t{237}, std::size_t{240}, std::size_t{243}}) references.push_back(std::string(length, 'A'));
  // 240 bytes in 180 characters: a cut must fall between characters.
  std::string accented(120, 'A');
  for (int i = 0; i < 60; ++i) accented += "\u00e9";
  references.push_back(accented);
#endif
  for (const std::string& reference : references) {
    SCOPED_TRACE(reference);
    const std::string path = "receipt-" + reference + ".txt";
    write(kLedger, R"({"issued":1741944600,"machine":"M-1","name":"Ash","reference":")" + reference +
                       R"(","plan":"perpetual","amount_cents":500000})" + "\n");
    // What the temporary file of a receipt used to be called, taken.
    std::error_code too_long;  // for the longest names, that name cannot be
    std::filesystem::create_directory(dir_ / (path + ".tmp"), too_long);
    const Outcome run = sales({"receipt", "M-1"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_TRUE(run.out.ends_with("Written to " + path + "\n")) << run.out;
    EXPECT_TRUE(read(path).has_value());
    std::filesystem::remove(dir_ / path);
    std::filesystem::remove(dir_ / (path + ".tmp"), too_long);
    EXPECT_EQ(names(), std::vector<std::string>{kLedger});
  }
}

// Receipts of one sale written at once each have a temporary file of their
// own: every run succeeds, and the receipt is whole.
TEST_F(ReceiptCommand, WritersAtOnceDoNotShareATemporaryFile) {
  write(kLedger, kSampleLedger);
  std::vector<Outcome> runs(12);
  std::vector<std::thread> threads;
  for (Outcome& run : runs) {
    threads.emplace_back([&] { run = sales({"receipt", "CM-HA4B1"}); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Outcome& run : runs) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.ended, "exit 0");
  }
  EXPECT_EQ(read("receipt-CM-HA4B1.txt"), oak_pine_receipt("UNPAID"));
  EXPECT_EQ(names(), (std::vector<std::string>{kLedger, "receipt-CM-HA4B1.txt"}));
}

// A link planted where the receipt goes is not followed: neither an existing
// target nor a dangling one is written.
TEST_F(ReceiptCommand, NeverWritesThroughALink) {
  // A link planted where the receipt goes, symbolic or hard, is replaced by
  // the receipt; what it led to keeps its bytes. (One that leads to the
  // ledger is refused: RefusesWhatWouldNotBeAFileHere.)
  write(kLedger, kSampleLedger);
  write("target.txt", "keep me\n");
  const std::filesystem::path receipt = dir_ / "receipt-CM-HA4B1.txt";
  const std::pair<const char*, std::function<bool()>> links[] = {
      {"to a file", [&] { return make_symbolic_link("target.txt", receipt); }},
      {"to nothing", [&] { return make_symbolic_link("dangling.txt", receipt); }},
      {"hard, to another file",
       [&] {
         std::error_code failed;
         std::filesystem::create_hard_link(dir_ / "target.txt", receipt, failed);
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
