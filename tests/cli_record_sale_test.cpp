// `record-sale` run as a person or a script runs it: the line it appends and
// the sentence it says, the command lines it refuses without touching the
// ledger, and an exit status that tells whether the sale is in the ledger.
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

const std::string kUsage =
    "usage: record-sale <installation-no> \"<customer name>\" [--days N]\n"
    "  e.g. record-sale H-5F20A4B1 \"Oak & Pine Joinery\" --days 366\n";

class RecordSale : public SalesDir {
 protected:
  Outcome record(const std::vector<std::string>& args, Streams streams = {}) const {
    return run_program(RECORD_SALE_BINARY, dir_, args, streams);
  }
};

// What one run should append: every field but the moment of issue, which
// the test learns from the line itself and holds to the clock.
struct Recorded {
  std::string machine, name, reference, plan;
  std::optional<std::int64_t> term;
  std::int64_t amount_cents;
  std::string amount_text;
  bool test = false;

  std::string line(std::int64_t issued) const {
    std::string out = "{\"issued\":" + std::to_string(issued) + ",\"machine\":\"" + machine +
                      "\",\"name\":\"" + name + "\",\"reference\":\"" + reference +
                      "\",\"plan\":\"" + plan + "\"";
    if (term) out += ",\"expires\":" + std::to_string(issued + *term);
    out += ",\"amount_cents\":" + std::to_string(amount_cents);
    if (test) out += ",\"test\":true";
    return out + "}\n";
  }

  std::string sentence(std::int64_t issued) const {
    std::string out =
        "Recorded " + reference + " \u2014 " + name + " (" + plan + "), " + amount_text;
    if (term) out += ", runs to " + date_of(issued + *term);
    return out + ".\n";
  }
};

// The moment of issue of a line record-sale appended, or -1.
std::int64_t issued_of(const std::string& line) {
  std::smatch issued;
  if (!std::regex_search(line, issued, std::regex(R"(^\{"issued":(\d+),)"))) return -1;
  return std::stoll(issued[1]);
}

const Recorded kOakPinePerpetual = {
    "H-5F20A4B1", "Oak & Pine Joinery", "CM-HA4B1", "perpetual", std::nullopt, 500000, "R5000.00"};

TEST_F(RecordSale, AppendsTheSaleAndSaysSoInASentence) {
  struct Case {
    std::vector<std::string> args;
    Recorded recorded;
  };
  const Case cases[] = {
      {{"H-5F20A4B1", "Oak & Pine Joinery"}, kOakPinePerpetual},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "366"},
       {"H-5F20A4B1", "Oak & Pine Joinery", "CM-HA4B1", "yearly", 31622400, 150000, "R1500.00"}},
      // --days may come first, and a name need not be ASCII.
      {{"--days", "31", "M-0A0B0C0D", "M\u00FCller Schr\u00E4nke GmbH"},
       {"M-0A0B0C0D", "M\u00FCller Schr\u00E4nke GmbH", "CM-M0C0D", "monthly", 2678400, 15000,
        "R150.00"}},
      {{"T-ABCDEF01", "Timber Trade Show demo", "--days=45"},
       {"T-ABCDEF01", "Timber Trade Show demo", "CM-TEF01", "45 days", 45 * 86400, 0, "R0.00"}},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "0"},
       {"H-5F20A4B1", "Oak & Pine Joinery", "CM-HA4B1", "test", 0, 0, "R0.00", true}},
      // White space around a text is not part of it.
      {{" \th-5f20a4b1 ", "\u00A0Oak & Pine Joinery  "},
       {"h-5f20a4b1", "Oak & Pine Joinery", "CM-HA4B1", "perpetual", std::nullopt, 500000,
        "R5000.00"}},
  };
  // The first sale creates the ledger; the others go after what is there.
  std::string ledger;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::int64_t before = clock_secs();
    const Outcome run = record(c.args);
    const std::int64_t after = clock_secs();
    ASSERT_EQ(run.ended, "exit 0") << run.err;
    EXPECT_EQ(run.err, "");
    const std::string now = read(kLedger).value_or("");
    ASSERT_EQ(now.substr(0, ledger.size()), ledger);
    const std::int64_t issued = issued_of(now.substr(ledger.size()));
    EXPECT_GE(issued, before);
    EXPECT_LE(issued, after);
    EXPECT_EQ(now, ledger + c.recorded.line(issued));
    EXPECT_EQ(run.out, c.recorded.sentence(issued));
    ledger = now;
  }
  EXPECT_EQ(names(), std::vector<std::string>{kLedger});
}

TEST_F(RecordSale, RefusesABadCommandLineAndLeavesTheLedgerAlone) {
  const std::string control =
      " holds a control character (a tab, a line break, an escape or the like);"
      " type it without one.\n";
  const auto bad_days = [](const std::string& typed) {
    return "record-sale: --days \"" + typed + "\": not a whole number of days (0 or more).\n";
  };
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "record-sale: an installation number and a customer name are needed.\n" + kUsage},
      {{"H-5F20A4B1"},
       "record-sale: an installation number and a customer name are needed.\n" + kUsage},
      // A name typed without quotes arrives as several words.
      {{"H-5F20A4B1", "Oak", "Pine", "Joinery"},
       "record-sale: too many words; a name with spaces goes in quotes.\n" + kUsage},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "366", "extra"},
       "record-sale: too many words; a name with spaces goes in quotes.\n" + kUsage},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days"},
       "record-sale: --days needs a number of days after it.\n" + kUsage},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--dayz", "3"},
       "record-sale: unknown option \"--dayz\".\n" + kUsage},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "31", "--days", "366"},
       "record-sale: --days given twice.\n" + kUsage},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "abc"}, bad_days("abc")},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "1.5"}, bad_days("1.5")},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", ""}, bad_days("")},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "-3"}, bad_days("-3")},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "+3"}, bad_days("+3")},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", " 3"}, bad_days(" 3")},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days=x"}, bad_days("x")},
      // Too many days for a moment in seconds: past 2^63 in the product,
      // in the sum with the moment of issue, and in the number itself.
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "106751991167301"},
       "record-sale: a licence of 106751991167301 days runs past the end of time.\n"},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "106751991167300"},
       "record-sale: a licence of 106751991167300 days runs past the end of time.\n"},
      {{"H-5F20A4B1", "Oak & Pine Joinery", "--days", "99999999999999999999"},
       "record-sale: a licence of 99999999999999999999 days runs past the end of time.\n"},
      {{"", "Oak & Pine Joinery"}, "record-sale: the installation number is empty.\n"},
      {{" \t ", "Oak & Pine Joinery"}, "record-sale: the installation number is empty.\n"},
      {{"H-5F20A4B1", ""}, "record-sale: the customer name is empty.\n"},
      {{"H-5F20A4B1", "\u00A0\u3000"}, "record-sale: the customer name is empty.\n"},
      // Bytes that would drive a terminal when the sale is shown: escape,
      // carriage return, tab, delete, and C1 controls (NEL, CSI).
      {{"H-5F20A4B1", "Evil\x1B[2J"}, "record-sale: the customer name" + control},
      {{"H-5F20A4B1", "Oak\rR0.00"}, "record-sale: the customer name" + control},
      {{"H-5F20A4B1", "Oak\tPine"}, "record-sale: the customer name" + control},
      {{"H-5F20A4B1", "Oak\x7FPine"}, "record-sale: the customer name" + control},
      {{"H-5F20A4B1", "Oak\u0085Pine"}, "record-sale: the customer name" + control},
      {{"H-\u009B2J", "Oak & Pine Joinery"}, "record-sale: the installation number" + control},
      {{"H-5F\n20A4B1", "Oak & Pine Joinery"}, "record-sale: the installation number" + control},
      // Bidirectional overrides and isolates, which may show a row reversed.
      {{"H-5F20A4B1", "Oak \u202EyeniojP"}, "record-sale: the customer name" + control},
      {{"H-5F20A4B1", "\u2067Oak\u2069"}, "record-sale: the customer name" + control},
      {{"H-\u202A5F20", "Oak & Pine Joinery"}, "record-sale: the installation number" + control},
#ifndef _WIN32
      // Bytes that are not UTF-8 (a Windows command line is UTF-16 throughout).
      {{"H-5F20\xE9", "Oak & Pine Joinery"},
       "record-sale: the installation number is not UTF-8 text; type it in a terminal set to "
       "UTF-8.\n"},
      {{"H-5F20A4B1", "M\xFCller"},
       "record-sale: the customer name is not UTF-8 text; type it in a terminal set to UTF-8.\n"},
#endif
  };
  const std::vector<std::string> ledger_only = {kLedger};
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    write(kLedger, kSampleLedger);
    const Outcome run = record(args);
    EXPECT_EQ(run.ended, "exit 2");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(read(kLedger), kSampleLedger);
    EXPECT_EQ(names(), ledger_only);
  }
  // Nor does a refusal create a ledger where there was none.
  std::filesystem::remove(dir_ / kLedger);
  for (const auto& [args, err] : cases) {
    const Outcome run = record(args);
    EXPECT_EQ(run.ended, "exit 2");
    EXPECT_EQ(run.err, err);
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(RecordSale, AFailedAppendSaysSoAndRecordsNothing) {
  // Tests run as root, whom no permission stops: a directory in the
  // ledger's place makes the append fail.
  std::filesystem::create_directory(dir_ / kLedger);
  write(std::string(kLedger) + "/inside", "kept\n");
  const Outcome run = record({"H-5F20A4B1", "Oak & Pine Joinery", "--days", "366"});
  EXPECT_EQ(run.ended, "exit 1");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(
      std::regex_match(run.err, std::regex("record-sale: could not record the sale: [^\n]+\n")))
      << run.err;
  EXPECT_EQ(names(), std::vector<std::string>{std::string(kLedger) + "/"});
  EXPECT_EQ(read(std::string(kLedger) + "/inside"), "kept\n");
}

#ifdef _WIN32
// Windows has no device like /dev/full that refuses every write.
const Sink kBroken[] = {Sink::closed_pipe, Sink::closed};
#else
const Sink kBroken[] = {Sink::dev_full, Sink::closed_pipe, Sink::closed};
#endif

// A script reads the exit status to know whether to record the sale again:
// once the sale is in the ledger that status is success, whatever became of
// the sentence that says so.
TEST_F(RecordSale, ASaleRecordedIsSuccessEvenWhenItsConfirmationIsLost) {
  const std::string lost =
      "record-sale: CM-HA4B1 was recorded, but its confirmation could not be printed.\n";
  for (const Sink sink : kBroken) {
    SCOPED_TRACE(static_cast<int>(sink));
    write(kLedger, kSampleLedger);
    const Outcome run = record({"H-5F20A4B1", "Oak & Pine Joinery"}, {.out = sink});
    EXPECT_EQ(run.ended, "exit 0");
#ifndef _WIN32
    // A closed standard output is opened on /dev/null, as a precaution
    // against the ledger taking its number: the sentence goes nowhere,
    // without a failure to report.
    EXPECT_EQ(run.err, sink == Sink::closed ? "" : lost);
#else
    EXPECT_EQ(run.err, lost);
#endif
    const std::string ledger = read(kLedger).value_or("");
    ASSERT_EQ(ledger.substr(0, kSampleLedger.size()), kSampleLedger);
    const std::string added = ledger.substr(kSampleLedger.size());
    EXPECT_EQ(added, kOakPinePerpetual.line(issued_of(added)));

    // Nor does it matter when standard error is gone too.
    write(kLedger, kSampleLedger);
    const Outcome silent = record({"H-5F20A4B1", "Oak & Pine Joinery"}, {.out = sink, .err = sink});
    EXPECT_EQ(silent.ended, "exit 0");
    EXPECT_EQ(read(kLedger).value_or("").size(), ledger.size());
  }
}

TEST_F(RecordSale, SaysItsVersionAndHowItIsUsed) {
  const Outcome version = record({"--version"});
  EXPECT_EQ(version.ended, "exit 0");
  EXPECT_EQ(version.out, "record-sale " SALES_VERSION "\n");
  EXPECT_EQ(version.err, "");

  // Asked for help, it records nothing, whatever else was typed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"},
        std::vector<std::string>{"H-5F20A4B1", "Oak & Pine Joinery", "--help"}}) {
    const Outcome help = record(args);
    EXPECT_EQ(help.ended, "exit 0");
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find(kUsage), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("exit status"), std::string::npos) << help.out;
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace sales_test
