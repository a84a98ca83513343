// A quick reader for ledger lines laid out the way sale_json writes them.
//
// Almost every line of a ledger was written by sale_json, so almost every
// line has the same shape: the members in field order, no white space, the
// writer's escapes. This reader scans that one shape in a single pass with
// no JSON machinery and no allocation beyond the record's own texts, and
// gives up on anything else, leaving the line to parse_sale_line. For every
// line it does read, parse_sale_line reads the same record.
#pragma once

#include <string_view>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

enum class FastRead {
  // Not in the writer's layout; `out` holds nothing useful. Read the line
  // with parse_sale_line, which may still accept it.
  fall_back,
  // Read into `out`, but the line is not byte for byte sale_json(out): it
  // has white space after the record, an optional member written with its
  // default value (null, false, ""), or an escape the writer does not use.
  record,
  // Read into `out`, and the line is exactly sale_json(out), so a rewrite
  // that leaves the record alone may copy the line as it is.
  canonical,
};

// Reads one ledger line (without its line end). Every field of `out` is
// overwritten on success; reusing one Sale keeps the capacity of its texts.
FastRead fast_read_sale_line(std::string_view line, Sale& out);

// Reads only the first members of a line in the writer's layout: `issued`,
// `machine`, `name` and `reference`, into those fields of `out` but `name`,
// which is checked as strictly but not kept (the other fields, `name`
// among them, are left as they were). Returns how many bytes of the line that took, or 0
// when the line does not begin in that layout. Since a record's members
// cannot repeat, any record read from the line has these four values, and
// a search by installation or reference can pass over a line it does not
// want without reading the rest, which then needs only its UTF-8 checked.
std::size_t fast_read_sale_head(std::string_view line, Sale& out);

}  // namespace vendor_ledger
