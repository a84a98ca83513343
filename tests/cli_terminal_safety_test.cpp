// Whatever a program says, nothing in it may drive the seller's terminal: a
// path read through a link, an operating system's error text and stored
// texts all reach the screen with their control characters shown as U+FFFD.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sales_fixture.hpp"

namespace sales_test {
namespace {

class TerminalSafety : public SalesDir {
 protected:
  Outcome record_sale(const std::vector<std::string>& args) const {
    return run_program(RECORD_SALE_BINARY, dir_, args);
  }
};

// The first control character other than a line feed (C0, DEL or C1), as
// the offset where it stands, or npos.
std::size_t control_at(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return i;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return i;
    }
  }
  return std::string_view::npos;
}

TEST_F(TerminalSafety, APathReadThroughALinkReachesNoStreamRaw) {
  // A link that leads nowhere: every command names its target when it says
  // why it could not go on.
  const std::string target = std::string("/nowhere/\x1b[2J\x1b]0;owned\x07\r\xc2\x9b") + "31m";
  if (!make_symbolic_link(target, dir_ / kLedger)) GTEST_SKIP() << "no symbolic links here";
  const struct {
    const char* what;
    Outcome outcome;
  } runs[] = {
      {"sales", sales({})},
      {"sales owing", sales({"owing"})},
      {"sales paid", sales({"paid", "CM-J234A"})},
      {"sales receipt", sales({"receipt", "CM-J234A"})},
      {"record-sale", record_sale({"H-5F20A4B1", "Oak & Pine Joinery"})},
  };
  bool named = false;
  for (const auto& [what, outcome] : runs) {
    SCOPED_TRACE(what);
    EXPECT_EQ(control_at(outcome.out), std::string_view::npos) << outcome.out;
    EXPECT_EQ(control_at(outcome.err), std::string_view::npos) << outcome.err;
    if (outcome.err.find("/nowhere/\uFFFD[2J\uFFFD]0;owned\uFFFD\uFFFD\uFFFD31m") != std::string::npos) {
      named = true;
    }
  }
  // Shown, not dropped: the seller can still see which path is wrong.
  EXPECT_TRUE(named);
  EXPECT_EQ(is_symbolic_link(dir_ / kLedger), true);
}

#ifndef _WIN32
// Whether the text is UTF-8 throughout (overlong forms and surrogates
// aside, which no test here makes).
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0                ? 3
                               : lead >= 0xF0 && lead < 0xF5                ? 4
                                                                            : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A file name is bytes: a copy made on a computer whose name is in another
// encoding, or a word typed in one, is not UTF-8. Each is shown with its
// bad bytes as U+FFFD, as every other text is, and still named.
TEST_F(TerminalSafety, ANameThatIsNotUtf8ReachesNoStreamRaw) {
  const std::string copy = "keys-issued (Caf\xe9\xff's conflicted copy 2026-12-13).jsonl";
  const std::string shown = "keys-issued (Caf\uFFFD\uFFFD's conflicted copy 2026-12-13).jsonl";
  const std::string sale =
      R"({"issued":1741944600,"machine":"H-5F20A4B1","name":"Oak & Pine Joinery",)"
      R"("reference":"CM-HA4B1","plan":"perpetual","amount_cents":500000})";
  write(kLedger, "");
  write(copy, sale + "\n");
  const auto books = [&](const std::vector<std::string>& args) {
    return run_program(SALES_BOOKS_BINARY, dir_, args);
  };
  const struct {
    const char* what;
    Outcome outcome;
    std::string named;
  } runs[] = {
      {"sales", sales({}), shown},
      {"sales-books check", books({"check"}), shown},
      {"sales-books merge", books({"merge", copy}), shown},
      {"sales-books html, a word", books({"html", "caf\xe9"}), "caf\uFFFD"},
      {"sales-books html, an option", books({"html", "--ou\xe9t"}), "--ou\uFFFDt"},
      {"sales-books html --out", books({"html", "--out", "Caf\xe9.html"}), "Caf\uFFFD.html"},
      {"sales-books months", books({"months", "--from", "caf\xe9"}), "caf\uFFFD"},
  };
  for (const auto& [what, outcome, named] : runs) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(is_utf8(outcome.out)) << outcome.out;
    EXPECT_TRUE(is_utf8(outcome.err)) << outcome.err;
    EXPECT_NE((outcome.out + outcome.err).find(named), std::string::npos)
        << outcome.out << outcome.err;
  }
  EXPECT_EQ(read("Caf\xe9.html").has_value(), true);
}
#endif

}  // namespace
}  // namespace sales_test
