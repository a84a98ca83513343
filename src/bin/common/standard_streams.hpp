// The process's standard output and standard error, for the programs built
// on the ledger library.
#pragma once

#include <csignal>
#include <new>
#include <string_view>

namespace sales {

enum class StandardStream { out, err };

// Run first. Makes sure the three standard descriptors are open before any
// file is: otherwise the ledger or a receipt could be handed descriptor 1 or
// 2, and text meant for the console would land in it.
void keep_standard_streams_open();

// Run first, by every program: the standard descriptors are open, and a
// reader that goes away early (sales | head -1) makes a write fail instead
// of killing the run between a change to the ledger and what it says of it.
inline void set_up_standard_streams() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  keep_standard_streams_open();
}

// Writes the text to the stream, each control character but the line feed
// shown as U+FFFD (terminal_lines); false once the system refuses. On a
// Windows console window the text goes out as UTF-16, so that "—", "×" and
// "é" show whatever the code page; anywhere else, and redirected, it is the
// UTF-8 bytes.
bool write_whole(StandardStream stream, std::string_view text);

// Runs a program's `body` and returns its exit status. Memory running out
// anywhere in it ends the run with a sentence on standard error and
// `status`, never an abort; a rewrite under way has removed its temporary
// file on the way out, and the ledger is whole.
template <typename Body>
int run_program(std::string_view program, int status, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    write_whole(StandardStream::err, program);
    write_whole(StandardStream::err, ": there was not enough memory to finish.\n");
    return status;
  }
}

}  // namespace sales
