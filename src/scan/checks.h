// The checks a matched number passes before it is reported, and the form
// the details file shows it in.
#pragma once

#include <string>
#include <string_view>

#include "scan/tables.h"

namespace scan {

// True when `ccn` (13 to 16 digits) passes the Luhn checksum and fits a
// prefix and length of the card table.
bool valid_ccn(const numbers::card_table& cs, std::string_view ccn);

// True when the SSN with these parts could have been issued by the area
// table's highest groups and the SSA's issue order.
bool valid_ssn(const numbers::area_table& ag, std::string_view area_number,
               std::string_view group_number, std::string_view serial_number);

// The matched text as the details file shows it: every digit written as
// '*' except the first six and last four of a card number (`card`), or the
// last four of an SSN. Separators and length stay.
std::string mask(std::string_view matched, bool card);

}  // namespace scan
