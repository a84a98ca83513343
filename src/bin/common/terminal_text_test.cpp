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
      // A right-to-left override would show the rest of the row reversed.
      {"Oak \u202Eyraniot\u202C Ltd", "Oak " + r + "yraniot" + r + " Ltd"},
      {"\u2066\u2067\u2068\u2069\u202A\u202B\u202D", r + r + r + r + r + r + r},
      {"a \u2014 b", "a \u2014 b"},                   // a dash is no control
  };
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(terminal_text(stored), shown) << stored;
  }
  // Whole lines keep their line feeds, and lose the rest as above.
  std::string storage;
  EXPECT_EQ(terminal_lines("Marked paid: \u202E1\n", storage), "Marked paid: " + r + "1\n");
  // A carriage return stays only where it ends a line with a line feed.
  const std::pair<std::string, std::string> lines[] = {
      {"a,b\r\nc,d\r\n", "a,b\r\nc,d\r\n"},
      {"a\rb\n", "a" + r + "b\n"},
      {"a\r\r\n", "a" + r + "\r\n"},
      {"a\r", "a" + r},
      {"\r\n\x1b[2J\r\n", "\r\n" + r + "[2J\r\n"},
  };
  for (const auto& [written, shown] : lines) EXPECT_EQ(terminal_lines(written, storage), shown);
  // In a text of its own (a name, a message's part) it never stays.
  EXPECT_EQ(terminal_text("a\r\nb"), "a" + r + r + "b");
}

}  // namespace
}  // namespace sales
