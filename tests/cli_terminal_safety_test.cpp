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

}  // namespace
}  // namespace sales_test
