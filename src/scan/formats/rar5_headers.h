// RAR 5 headers read here rather than by the archive library: Debian 12's
// libarchive passes over the file encryption record and hands an
// encrypted member's ciphertext on as its content.
#pragma once

#include <string>
#include <unordered_set>

#include "scan/formats/target_bytes.h"

namespace formats {

// The names of the members of the RAR 5 archive `archive` whose file
// headers carry the encryption record, as the headers spell them. The
// headers are read in order from the signature up to the end of archive
// header, or up to the first that cannot be read (a damaged header, one
// past the end, the archive encryption header that makes the rest
// unreadable): what comes after is left to the library, which meets it
// too. Empty for anything but a RAR 5 archive. Reads only the headers,
// never a member's data; never throws.
std::unordered_set<std::string> rar5_encrypted_members(target_bytes& archive);

}  // namespace formats
