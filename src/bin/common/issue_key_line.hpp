// The words typed to issue-key.cmd, read back from the command line with
// which the script ran record-sale.exe:
//
//   "<its folder>\record-sale.exe" --issue-key-cmd <%*, untouched> --issue-key-cmd-end%
//
// The script quotes nothing anew (cmd has no escape for a double quote, so a
// word quoted again can turn what was inside quotes to outside them), and
// so nothing it hands on is read by the C runtime's rules either.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace sales {

// Only the script writes these. A line that does not end in the last one
// was cut short in the script: by an & or | that cmd read as its own, or by
// a % that a cmd which reads an expanded line again (Wine's) took for the
// start of a variable reaching up to the one in the last word.
inline constexpr std::string_view kIssueKeyFirst = "--issue-key-cmd";
inline constexpr std::string_view kIssueKeyLast = "--issue-key-cmd-end%";

enum class IssueKeyLineFault {
  cut_short,          // no kIssueKeyLast at the end
  not_from_script,    // no kIssueKeyFirst first
  unclosed_quote,     // as in cmd_words.hpp
  quote_inside_word,  // as in cmd_words.hpp
  percent,            // a %: cmd reads %NAME% as a variable, so what
                      // arrived may stand for other text than was typed
};

struct IssueKeyLineError {
  IssueKeyLineFault fault;
  std::size_t word = 0;  // which of the words typed to the script, from 0
};

// The words typed to the script, split as cmd split them (cmd_words.hpp),
// or what keeps them from being known as they were typed.
std::expected<std::vector<std::string>, IssueKeyLineError> issue_key_words(
    std::string_view command_line);

}  // namespace sales
