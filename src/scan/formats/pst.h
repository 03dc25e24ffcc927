// Outlook's personal stores (.pst) and offline stores (.ost), read through
// libpff.
#pragma once

#include <string>
#include <string_view>

#include "scan/formats/reader.h"
#include "scan/formats/target_bytes.h"

namespace formats {

// Whether `head` starts as a personal or offline store ("!BDN").
bool pst_content(std::string_view head);

// Reads every folder's messages of the store `p`: each message is a
// container at one level more, whose string properties (subject, bodies,
// senders' and recipients' display fields and addresses, headers) are
// handed on as text, whose binary properties a reader takes (a compressed
// RTF body) are read by their format, and whose attachments are read as
// members (see read_member) at one level more still; an attached message
// is a message of its own. The store is read from memory through the
// library's cache, never copied. A store the library cannot open, a folder,
// message or attachment it cannot read give one problem each naming it,
// and the rest goes on. Throws budget_spent.
void read_pst(nest& n, const part& p);

// Reads the store `store`, the part `name` at `level`, as read_pst() does,
// reading its bytes where the library's index points: memory holds the
// library's bounded cache and the parts read whole, whatever the store's
// size. A failed read is a damaged part. Throws budget_spent.
void read_pst_in_place(nest& n, target_bytes& store, const std::string& name, int level);

}  // namespace formats
