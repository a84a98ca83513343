/*
 * Recovers the words typed to issue-key.cmd. It skips the program name, checks and cuts the
 * trailing marker, and splits the rest by cmd's rules. It then checks and drops the leading
 * marker, and refuses any word that holds a %.
 */
#include "issue_key_line.hpp"

#include "cmd_words.hpp"

namespace sales {

std::expected<std::vector<std::string>, IssueKeyLineError> issue_key_words(
    std::string_view command_line) {
  std::string_view rest = after_program_name(command_line);
  while (rest.ends_with(' ') || rest.ends_with('\t')) rest.remove_suffix(1);
  if (!rest.ends_with(kIssueKeyLast)) {
    return std::unexpected(IssueKeyLineError{IssueKeyLineFault::cut_short});
  }
  rest.remove_suffix(kIssueKeyLast.size());
  // The trailing marker must be a word of its own: Oak"--issue-key-cmd-end% ends in the marker yet
  // is a cut line.
  if (!rest.empty() && !rest.ends_with(' ') && !rest.ends_with('\t')) {
    return std::unexpected(IssueKeyLineError{IssueKeyLineFault::cut_short});
  }
  auto split = split_cmd_words(rest);
  if (!split) {
    const bool unclosed = split.error().fault == CmdWordFault::unclosed_quote;
    // Word 0 should be the first marker, so a bad quote there means the script did not write the
    // line. Later indices drop by one so that they count typed words only.
    if (split.error().word == 0) {
      return std::unexpected(IssueKeyLineError{IssueKeyLineFault::not_from_script});
    }
    return std::unexpected(IssueKeyLineError{
        unclosed ? IssueKeyLineFault::unclosed_quote : IssueKeyLineFault::quote_inside_word,
        split.error().word - 1});
  }
  std::vector<std::string>& words = *split;
  if (words.empty() || words.front() != kIssueKeyFirst) {
    return std::unexpected(IssueKeyLineError{IssueKeyLineFault::not_from_script});
  }
  words.erase(words.begin());
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].find('%') != std::string::npos) {
      return std::unexpected(IssueKeyLineError{IssueKeyLineFault::percent, i});
    }
  }
  return std::move(words);
}

}  // namespace sales
