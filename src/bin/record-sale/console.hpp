// record-sale's two output streams. Each message goes out whole in one call;
// a stream that cannot take it (a full disk, a reader gone, no stream at
// all) says so, and the caller decides what that means: once the sale is in
// the ledger, nothing printed afterwards can undo it.
#pragma once

#include <string_view>
#include "standard_streams.hpp"

namespace record_sale {

using Stream = sales::StandardStream;

// Writes every byte of the text; false once the system refuses.
inline bool print(Stream stream, std::string_view text) {
  return sales::write_whole(stream, text);
}

}  // namespace record_sale
