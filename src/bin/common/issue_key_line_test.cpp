/*
 * Checks issue_key_words on lines shaped as the script writes them, and on lines it must refuse.
 * The refused lines were cut short, lack the first marker, or hold quotes or a % that cmd may have
 * changed. Each refusal is checked for its fault and its index among the typed words.
 */
#include "issue_key_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sales {
namespace {

// As cmd runs the script's line: the program's quoted path, the first word,
// the words typed (%*) and the last word.
std::string line(const std::string& typed) {
  // The program path is quoted and holds an &, which skipping the name must pass over as plain
  // text.
  return "\"C:\\Shop & Co\\record-sale.exe\" --issue-key-cmd " + typed + " --issue-key-cmd-end%";
}

TEST(IssueKeyWords, AreTheWordsTypedAsCmdSplitThem) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  // Trailing blanks, tabs between words and an empty %* are all accepted. Spaces inside quotes
  // stay as typed, as in the K-9 case.
  const Case cases[] = {
      {line("H-5F20A4B1 \"Oak & Pine Joinery\" 366"), {"H-5F20A4B1", "Oak & Pine Joinery", "366"}},
      {line("H-5 \"Smith & Sons\\\" 366"), {"H-5", "Smith & Sons\\", "366"}},
      {line("\"K-8\\\" \"Oak\""), {"K-8\\", "Oak"}},
      {line("K-1 \"Kitchen Kraft (Pty) Ltd\""), {"K-1", "Kitchen Kraft (Pty) Ltd"}},
      {line("K-3 \"a^b&c|d<e>f !OS!\""), {"K-3", "a^b&c|d<e>f !OS!"}},
      {line("K-9   \"  Spaced  \"  "), {"K-9", "  Spaced  "}},
      {line(""), {}},
      {"record-sale.exe --issue-key-cmd H-5 Oak --issue-key-cmd-end%  ", {"H-5", "Oak"}},
      {"\"C:\\x\\record-sale.exe\"\t--issue-key-cmd\tH-5\tOak\t--issue-key-cmd-end%",
       {"H-5", "Oak"}},
  };
  for (const Case& c : cases) {
    const auto words = issue_key_words(c.line);
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
}

TEST(IssueKeyWords, RefuseWhatCmdMayHaveChangedOnTheWay) {
  using enum IssueKeyLineFault;
  struct Case {
    std::string line;
    IssueKeyLineFault fault;
    std::size_t word;
  };
  // Indices count from the first typed word: the quote after Smith in K-23 falls in word 1, and
  // the % in 36% falls in word 2. cut_short and not_from_script always report word 0.
  const Case cases[] = {
      // An & or | outside quotes ended the line in the script.
      {"\"C:\\x\\record-sale.exe\" --issue-key-cmd K-40 Oak", cut_short, 0},
      // A lone % took the last word's % for the end of a variable.
      {"\"C:\\x\\record-sale.exe\" --issue-key-cmd K-30 \"50 Off\" --issue-key-cmd-end", cut_short,
       0},
      {"\"C:\\x\\record-sale.exe\" --issue-key-cmd K-30 \"50", cut_short, 0},
      {line("K-1 Oak") + "x", cut_short, 0},
      {"\"C:\\x\\record-sale.exe\" --issue-key-cmd K-1 Oak\"--issue-key-cmd-end%", cut_short, 0},
      {"\"C:\\x\\record-sale.exe\" K-1 Oak --issue-key-cmd-end%", not_from_script, 0},
      {"\"C:\\x\\record-sale.exe\" \"--issue-key-cmd --issue-key-cmd-end%", not_from_script, 0},
      {line("K-24 \"Unclosed & Co"), unclosed_quote, 1},
      {line("\"K-25 Oak"), unclosed_quote, 0},
      {line("K-20 \"Zoe's \"Wood\" & Co\""), quote_inside_word, 1},
      {line("K-21 \"Zoe's \\\"Wood\\\" & Co\""), quote_inside_word, 1},
      {line("K-23 Smith\" & mkdir INJECTED\""), quote_inside_word, 1},
      {line("K-22 Oak \"3\"1"), quote_inside_word, 2},
      {line("K-31 \"100% Pure\""), percent, 1},
      {line("K-32% Oak"), percent, 0},
      {line("K-33 Oak 36%"), percent, 2},
  };
  // ASSERT_FALSE stops the case before error() is read from a result that holds words.
  for (const Case& c : cases) {
    const auto words = issue_key_words(c.line);
    ASSERT_FALSE(words.has_value()) << c.line;
    EXPECT_EQ(words.error().fault, c.fault) << c.line;
    EXPECT_EQ(words.error().word, c.word) << c.line;
  }
}

}  // namespace
}  // namespace sales
