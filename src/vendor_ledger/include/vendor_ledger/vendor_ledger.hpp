// The ledger library, all of it: a caller may include just the part it
// needs instead.
#pragma once

#include "vendor_ledger/dates.hpp"
#include "vendor_ledger/io_error.hpp"
#include "vendor_ledger/ledger.hpp"
#include "vendor_ledger/money.hpp"
#include "vendor_ledger/new_sale.hpp"
#include "vendor_ledger/sale.hpp"
#include "vendor_ledger/sync_copies.hpp"
#include "vendor_ledger/text.hpp"
