// Compressed files and archives read through libarchive: gzip, bzip2, xz
// and zstd streams, and tar, cpio, 7z, ISO 9660 and RAR archives, a
// compressed tar being one container.
#pragma once

#include <string_view>

#include "scan/formats/member.h"
#include "scan/formats/reader.h"
#include "scan/formats/target_bytes.h"

namespace formats {

// Whether `bytes` (a whole part, not only its head: an ISO 9660 volume
// shows itself at 32 KiB) starts as a compressed stream or an archive that
// read_archive opens.
bool archive_content(std::string_view bytes);

// Reads the archive or compressed stream `p` from memory, member by
// member, at one level more. A member that a reader takes (its first
// block tells) is inflated whole, within the member limit, and read by its
// format; any other member is handed on as text as it inflates, in pieces,
// so it is never held whole. A bare compressed stream is one member. An
// encrypted member, a damaged or truncated one, and an archive whose
// listing cannot be read give one problem each naming the member (what
// came before the damage has been handed on); reading goes on with the
// next member where the library can. Throws budget_spent.
void read_archive(nest& n, const part& p);

// Reads the archive or compressed stream `target` as a stream from its
// first byte, a target (level 1) never held whole; its members as
// read_archive's. A failed read of the target ends it with one problem.
// Throws budget_spent.
void read_archive_stream(nest& n, target_bytes& target);

}  // namespace formats
