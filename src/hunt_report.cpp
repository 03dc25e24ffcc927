/*
 * Answers with constants: an empty timestamp and a threshold of one.
 */
#include "hunt.h"

namespace hunt {

std::string scan_timestamp(const std::tm&) { return ""; }
long long threshold() { return 1; }

}  // namespace hunt
