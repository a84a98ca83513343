// record-sale's two output streams. Each message goes out whole in one call;
// a stream that cannot take it (a full disk, a reader gone, no stream at
// all) says so, and the caller decides what that means: once the sale is in
// the ledger, nothing printed afterwards can undo it.
#pragma once

#include <string_view>

namespace record_sale {

enum class Stream { out, err };

// Run first. Makes sure the three standard descriptors are open before the
// ledger is: otherwise the ledger could be handed descriptor 1 or 2, and
// text meant for the console would land in it. And a write to a pipe whose
// reader has gone fails instead of ending the program.
void set_up_standard_streams();

// Writes every byte of the text; false once the system refuses. On a
// Windows console window the text goes out as UTF-16, so that "—" shows
// whatever the code page; anywhere else it is the UTF-8 bytes.
bool print(Stream stream, std::string_view text);

}  // namespace record_sale
