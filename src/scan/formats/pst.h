// Outlook's personal stores (.pst) and offline stores (.ost), read by the
// store layers of pst_ndb.h and pst_ltp.h.
#pragma once

#include <string>
#include <string_view>

#include "scan/formats/reader.h"
#include "scan/formats/target_bytes.h"

namespace formats {

// Whether `head` starts as a personal or offline store ("!BDN").
bool pst_content(std::string_view head);

// Reads every folder's messages of the store `p`, as
// read_pst_in_place() does from its bytes.
void read_pst(nest& n, const part& p);

// Reads the store `store`, the part `name` at `level`: from its root
// folder, each folder's messages in the order of its contents table, then
// its folders (named by their display names) in the order of its
// hierarchy table. Each message is a container at one level more, whose
// string properties (subject, bodies, senders' and recipients' display
// fields and addresses, headers) are handed on as text, a line each,
// whose binary properties a reader takes (a compressed RTF body) are read
// by their format, and whose attachments by value are read as members
// (see read_member) at one level more still, named by their long file
// names; an attached message is a message of its own. Bytes are read
// where the store's indexes point, through a small cache: what memory
// holds does not grow with the store's messages, folders or nodes. A
// damaged page, block, heap or table, a failed read, a folder, message or
// attachment that cannot be read give one problem each naming the part
// and why, and the rest goes on; a store of a kind not read (a
// password-encrypted one, a version newer than any known) gives one
// problem. Offline stores of 4 KiB pages have their deflated blocks
// inflated; one that does not inflate is a damaged block.
// Throws budget_spent.
void read_pst_in_place(nest& n, target_bytes& store, const std::string& name, int level);

}  // namespace formats
