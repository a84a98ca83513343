// The run function of each command, one file each (command_{name}.cpp),
// and the texts of the help that more than one of them shows.
#pragma once

#include <string>
#include <vendor_ledger/vendor_ledger.hpp>

#include "command.hpp"

namespace sales {

int run_summary(const Run& run);  // no command at all
int run_help(const Run& run);
int run_months(const Run& run);  // command_periods.cpp
int run_years(const Run& run);   // command_periods.cpp
int run_owing(const Run& run);
int run_renewals(const Run& run);
int run_export(const Run& run);
int run_check(const Run& run);
int run_merge(const Run& run);
int run_html(const Run& run);
int run_paid(const Run& run);
int run_receipt(const Run& run);

std::string program_help();
std::string command_help(const Command& command);

}  // namespace sales
