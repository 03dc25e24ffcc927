// The limits of a run that customisation files may change: the size limit
// of the walk and the threshold of the summary report.
#pragma once

#include <cstdint>

namespace limits {

// The size limit when maxsize.txt does not raise it.
inline constexpr std::uint64_t default_maxsize = 100000000;

// The size limit for a walk: `base`, raised (never lowered) by a number in
// maxsize.txt. Throws file_error when maxsize.txt exists but cannot be read.
std::uint64_t size_limit(std::uint64_t base);

// The threshold: 1, or the whole number in threshold.txt. Throws
// file_error when threshold.txt exists but cannot be read.
long long threshold();

}  // namespace limits
