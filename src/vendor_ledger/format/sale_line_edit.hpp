// Changing a record in its own line, so that a rewrite loses nothing the
// line held: members this program does not know, the order of members, the
// spacing and escapes of the fields it did not change.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// `line` (a record line as read, without its line end, that reads as
// `before`) with the members of the fields in which `after` differs from
// `before` written anew: a member that is there gets its new value in its
// place, one that is not is added at the end of the object. A line in the
// writer's layout becomes sale_json(after); an array, which can hold only
// the fields, becomes the object form. The new line always reads back as
// `after`; where it would not, that is the error.
std::expected<std::string, std::string> edit_sale_line(std::string_view line, const Sale& before,
                                                       const Sale& after);

}  // namespace vendor_ledger
