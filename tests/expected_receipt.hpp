// A receipt as the seller should get it, spelt out once for the unit and the
// black-box tests: the fixed text around the lines that differ per sale.
#pragma once

#include <string>

namespace sales_test {

inline const std::string kReceiptRule =
    "------------------------------------------------------------\n";

// `middle`: the lines from "Date issued" to "Status", each with its line feed.
inline std::string expected_receipt(const std::string& reference, const std::string& middle) {
  return "CINDERMOSS\n"
         "Cabinet quoting and cutting lists\n"
         "\n"
         "Cindermoss Software (Pty) Ltd\n"
         "PO Box 1185, Stellenbosch, 7599, South Africa\n"
         "accounts@cindermoss.co.za\n"
         "\n" +
         kReceiptRule + "RECEIPT                                    " + reference + "\n" +
         kReceiptRule + "\n" + middle + "\n" + kReceiptRule +
         "\n"
         "The licence key issued against this receipt works on the one\n"
         "computer whose installation number is shown above. Keep this\n"
         "number \u2014 it is what a replacement key is issued against.\n"
         "\n"
         "No VAT is charged.\n";
}

}  // namespace sales_test
