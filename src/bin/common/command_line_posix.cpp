#include "command_line.hpp"

namespace sales {

std::vector<std::string> command_line_words(int argc, char** argv) {
  // The program's own name is never examined; a caller may even leave it out.
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

std::optional<std::string> whole_command_line() {
  return std::nullopt;
}

}  // namespace sales
