#include "terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sales {
namespace {

TEST(TerminalText, EachControlCharacterShowsAsOneReplacementCharacter) {
  const std::string r = "\uFFFD";
  const std::pair<std::string, std::string> cases[] = {
      {"Oak & Pine", "Oak & Pine"},
      {"Caf\u00e9 \u00c2\u00a0 \u20ac", "Caf\u00e9 \u00c2\u00a0 \u20ac"},  // C2 A0 is no control
      {"Evil\x1b[2J", "Evil" + r + "[2J"},
      {"R0.00\rR9999.00", "R0.00" + r + "R9999.00"},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"\x01\x1f\x7f", r + r + r},
      {"\u0080x\u009f", r + "x" + r},                 // C1 controls
      {"\u00a0\u00bf", "\u00a0\u00bf"},               // the next C2 characters are not
      {"end\xC2", "end\xC2"},                         // a cut sequence is left to the reader
  };
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(terminal_text(stored), shown) << stored;
  }
}

}  // namespace
}  // namespace sales
