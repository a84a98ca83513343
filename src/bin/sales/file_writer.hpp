// Writing a file of the program's own (a receipt) into the current directory.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

// Creates the file, or truncates it when it exists, and writes every byte.
// A symbolic link of that name is refused, never followed: a link planted
// where a receipt goes must not turn the write into one of another file.
// The error text is what the seller is shown, as "... (os error N)".
std::expected<void, vendor_ledger::IoError> write_file(const std::string& name,
                                                       std::string_view bytes);

}  // namespace sales
