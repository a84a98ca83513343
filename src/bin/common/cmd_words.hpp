// The words of a line that cmd.exe ran, read by cmd's own rules, for
// issue-key.cmd: a batch file hands its arguments on as typed (%*), and the
// program they reach splits them itself, as cmd grouped them, rather than by
// the C runtime's rules, where a backslash before a double quote escapes it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace sales {

// What cmd could not have handed on intact. cmd has no way to put a double
// quote inside a word: each one only starts or ends a quoted stretch, so a
// word with a quote anywhere but around the whole of it was meant as
// something else than what a split would make of it.
enum class CmdWordFault {
  unclosed_quote,     // a double quote that nothing closes
  quote_inside_word,  // a double quote that neither starts nor ends the word
};

struct CmdWordsError {
  CmdWordFault fault;
  std::size_t word;  // which word, counting from 0
};

// Splits at runs of spaces and tabs. A word is either bare, without a double
// quote, or the whole of it is in one pair of double quotes, which are
// dropped and which keep spaces in it. A backslash is an ordinary character,
// also before a quote: cmd gives it no meaning.
std::expected<std::vector<std::string>, CmdWordsError> split_cmd_words(std::string_view text);

// What follows the program's name in a whole command line, as the system
// reads the name: up to the closing double quote when it starts with one,
// else up to the first space or tab.
std::string_view after_program_name(std::string_view command_line);

}  // namespace sales
