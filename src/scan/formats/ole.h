// OLE compound files (.doc, .xls, .ppt, .msg and any other), read by
// compound_file.h.
#pragma once

#include "scan/formats/reader.h"

namespace formats {

// Reads every stream of the compound file `p`, in every storage: a stream
// that is itself a document or container is read by its format at one
// level more; any other is handed on as 8-bit text and its UTF-16 runs
// (utf16_runs) as text, and a workbook stream's NUMBER, RK and MULRK cells
// that hold whole numbers as their digits, one a line. An encrypted
// document (an EncryptedPackage stream, a Word document's encryption flag,
// a workbook's FILEPASS record) gives one problem, as does a stream beyond
// the member limit; a file with no directory to read gives one, and so
// does a damaged one (the first damage met), whose readable streams are
// read, a stream read in part as text alone.
// Throws budget_spent.
void read_ole(nest& n, const part& p);

}  // namespace formats
