// The command line as the seller types it: which words run which command,
// and what the program says to words it does not know.
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

const std::string kUsage =
    "  sales                  every key issued\n"
    "  sales owing            only the unpaid ones\n"
    "  sales paid <REF>       mark one as paid\n"
    "  sales receipt <REF>    write a receipt\n";

std::string dont_know(const std::string& word) {
  return "Don't know \"" + word + "\".\n\n" + kUsage;
}

using CommandLine = SalesDir;

// None of these changes the ledger or leaves a file behind, and every one
// ends with status 0.
TEST_F(CommandLine, FirstWordChoosesTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{}, kSampleReport, ""},
      {{"all"}, kSampleReport, ""},
      {{"all", "extra", "words"}, kSampleReport, ""},
      {{"owing"}, kSampleOwingReport, ""},
      {{"owing", "now"}, kSampleOwingReport, ""},
      // Command words match whole, case and spaces included.
      {{"Paid", "CM-HA4B1"}, "", dont_know("Paid")},
      {{"OWING"}, "", dont_know("OWING")},
      {{" all"}, "", dont_know(" all")},
      {{"receipts", "CM-HA4B1"}, "", dont_know("receipts")},
      {{""}, "", dont_know("")},
      {{"paid"}, "", "Which one? e.g.  sales paid CM-HA4B1\n"},
      {{"receipt"}, "", "Which one? e.g.  sales receipt CM-HA4B1\n"},
      // An empty reference is a reference; it names no sale here.
      {{"paid", ""}, "", "No key issued against \"\".\nRun `sales` to see the references.\n"},
      {{"receipt", ""}, "", "No key issued against \"\".\n"},
      // Bytes that are not UTF-8 come back as U+FFFD and match nothing.
      {{"\xFFpaid"}, "", dont_know("\uFFFDpaid")},
      {{"paid", "CM-HA4B1\xC3"},
       "",
       "No key issued against \"CM-HA4B1\uFFFD\".\nRun `sales` to see the references.\n"},
      {{"receipt", "\xE2\x80"}, "", "No key issued against \"\uFFFD\".\n"},
#ifdef _WIN32
      // A Windows command line is UTF-16 and may hold a lone surrogate
      // (written here as its three bytes, as the runner reads them).
      {{"\xED\xA0\x80paid"}, "", dont_know("\uFFFDpaid")},
      {{"paid", "CM-HA4B1\xED\xBF\xBF"},
       "",
       "No key issued against \"CM-HA4B1\uFFFD\".\nRun `sales` to see the references.\n"},
#endif
  };
  write(kLedger, kSampleLedger);
  for (const Case& c : cases) {
    std::string line = "sales";
    for (const std::string& arg : c.args) line += " [" + arg + "]";
    const Outcome run = sales(c.args);
    EXPECT_EQ(run.out, c.out) << line;
    EXPECT_EQ(run.err, c.err) << line;
    EXPECT_EQ(run.ended, "exit 0") << line;
    EXPECT_EQ(read(kLedger), kSampleLedger) << line;
    EXPECT_EQ(names(), std::vector<std::string>{kLedger}) << line;
  }
}

}  // namespace
}  // namespace sales_test
