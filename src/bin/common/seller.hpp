// Who sells the keys, as printed at the head of every receipt. Kept together
// here so that a change of address is one edit.
#pragma once

#include <string_view>

namespace sales {

struct Seller {
  std::string_view name;
  std::string_view postal_address;  // one line
  std::string_view email;
};

inline constexpr Seller kSeller{
    .name = "Cindermoss Software (Pty) Ltd",
    .postal_address = "PO Box 1185, Stellenbosch, 7599, South Africa",
    .email = "accounts@cindermoss.co.za",
};

}  // namespace sales
