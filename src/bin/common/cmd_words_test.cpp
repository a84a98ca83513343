/*
 * Checks split_cmd_words on lines whose words are known, and on lines it must refuse with a given
 * fault and word index. Then checks after_program_name on quoted, bare, tab-separated and unclosed
 * names.
 */
#include "cmd_words.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sales {
namespace {

TEST(SplitCmdWords, GroupsByDoubleQuotesAndNothingElse) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  // Each line is paired with the words cmd would have handed on. Only spaces and tabs separate
  // words. cmd's special characters ^ & | < > ! % ( ) stay as plain text, because the splitter
  // gives them no meaning.
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"H-5 Oak", {"H-5", "Oak"}},
      {"  H-5 \t  \"Oak & Pine\"   366  ", {"H-5", "Oak & Pine", "366"}},
      // A backslash is kept as typed, before a quote too: the C runtime
      // would have read \" as a quote and run on into the next words.
      {"H-5 \"Smith & Sons\\\" 366", {"H-5", "Smith & Sons\\", "366"}},
      {"H-5\\ \"Oak\"", {"H-5\\", "Oak"}},
      {"\"H-5\\\" \"Oak\"", {"H-5\\", "Oak"}},
      {"H-5 \"a\\\\\" \\\\b\\", {"H-5", "a\\\\", "\\\\b\\"}},
      {"H-5 \"Kitchen Kraft (Pty) Ltd\"", {"H-5", "Kitchen Kraft (Pty) Ltd"}},
      {"H-5 \"^ & | < > ! % ( )\"", {"H-5", "^ & | < > ! % ( )"}},
      {"H-5 Oak&Pine^", {"H-5", "Oak&Pine^"}},
      {"H-5 \"Zo\u00eb\u2019s Caf\u00e9\"", {"H-5", "Zo\u00eb\u2019s Caf\u00e9"}},
      {"H-5 \"\"", {"H-5", ""}},
      {"\"\" \"\"", {"", ""}},
      {"a\tb", {"a", "b"}},
  };
  for (const Case& c : cases) {
    const auto words = split_cmd_words(c.line);
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
}

TEST(SplitCmdWords, RefusesAQuoteCmdCouldNotHaveHandedOnIntact) {
  struct Case {
    std::string line;
    CmdWordFault fault;
    std::size_t word;
  };
  // The expected index is the word the bad quote falls in. In H-5 "Oak" " the lone last quote
  // starts word 2 and nothing closes it. In H-5" Oak the quote sits inside the bare word 0, just
  // before a blank.
  const Case cases[] = {
      {"H-5 \"Smith & Sons", CmdWordFault::unclosed_quote, 1},
      {"\"H-5", CmdWordFault::unclosed_quote, 0},
      {"H-5 \"Oak\" \"", CmdWordFault::unclosed_quote, 2},
      {"H-5 \"Zoe's \"Wood\" & Co\"", CmdWordFault::quote_inside_word, 1},
      {"H-5 \"Zoe's \\\"Wood\\\" & Co\"", CmdWordFault::quote_inside_word, 1},
      {"H-5 \"a\"\"b\"", CmdWordFault::quote_inside_word, 1},
      {"H-5 \"a\"b", CmdWordFault::quote_inside_word, 1},
      {"H-5 a\"b & c\"", CmdWordFault::quote_inside_word, 1},
      {"H-5 Smith\"", CmdWordFault::quote_inside_word, 1},
      {"H-5\" Oak", CmdWordFault::quote_inside_word, 0},
      {"H-5 Oak \"366\"x", CmdWordFault::quote_inside_word, 2},
  };
  for (const Case& c : cases) {
    const auto words = split_cmd_words(c.line);
    ASSERT_FALSE(words.has_value()) << c.line;
    EXPECT_EQ(words.error().fault, c.fault) << c.line;
    EXPECT_EQ(words.error().word, c.word) << c.line;
  }
}

TEST(AfterProgramName, SkipsTheNameAsTheSystemReadsIt) {
  struct Case {
    std::string line;
    std::string rest;
  };
  // Whatever follows the name, leading blanks included, is kept as it is. A quoted name ends at
  // its closing quote, so text may follow it with no blank. An unclosed quote or an empty line
  // leaves nothing.
  const Case cases[] = {
      {"\"C:\\Sales & Co\\record-sale.exe\" --x H-5", " --x H-5"},
      {"\"C:\\a b\\r.exe\"--x", "--x"},
      {"C:\\sales\\record-sale.exe  --x", "  --x"},
      {"record-sale.exe\t\"a b\"", "\t\"a b\""},
      {"record-sale.exe", ""},
      {"\"C:\\unclosed", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(after_program_name(c.line), c.rest) << c.line;
}

}  // namespace
}  // namespace sales
