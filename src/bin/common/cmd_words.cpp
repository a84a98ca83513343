/*
 * Splits text the way cmd grouped it in one left-to-right pass. After each run of blanks, a word
 * is either a quoted stretch with its quotes dropped, or a bare run. A quote anywhere else ends
 * the pass and reports the index of its word.
 */
#include "cmd_words.hpp"

namespace sales {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::expected<std::vector<std::string>, CmdWordsError> split_cmd_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size()) return words;
    // The number of words taken so far is the failing word's index, counting from 0.
    const std::size_t index = words.size();
    if (text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        return std::unexpected(CmdWordsError{CmdWordFault::unclosed_quote, index});
      }
      // "a"b and "a""b": cmd would run the pieces together, with no quote
      // left where the one who typed them perhaps meant one.
      if (close + 1 < text.size() && !is_blank(text[close + 1])) {
        return std::unexpected(CmdWordsError{CmdWordFault::quote_inside_word, index});
      }
      // Two quotes with nothing between them give an empty word.
      words.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_blank(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    if (word.find('"') != std::string_view::npos) {
      return std::unexpected(CmdWordsError{CmdWordFault::quote_inside_word, index});
    }
    words.emplace_back(word);
    i = end;
  }
}

std::string_view after_program_name(std::string_view command_line) {
  std::size_t end = 0;
  if (command_line.starts_with('"')) {
    end = command_line.find('"', 1);
    // An unclosed quote takes the whole line as the name and leaves nothing after it.
    end = end == std::string_view::npos ? command_line.size() : end + 1;
  } else {
    while (end < command_line.size() && !is_blank(command_line[end])) ++end;
  }
  return command_line.substr(end);
}

}  // namespace sales
