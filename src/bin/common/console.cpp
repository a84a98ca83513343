#include "console.hpp"

#include "standard_streams.hpp"

namespace sales {

void SystemConsole::write(Stream stream, std::string_view text) {
  bool& failed = stream == Stream::out ? out_failed_ : err_failed_;
  // Once part of a message is lost, later text would read as nonsense.
  if (failed || text.empty()) return;
  const auto standard =
      stream == Stream::out ? sales::StandardStream::out : sales::StandardStream::err;
  if (!sales::write_whole(standard, text)) failed = true;
}

void TextConsole::write(Stream stream, std::string_view text) {
  (stream == Stream::out ? out : err).append(text);
}

}  // namespace sales
