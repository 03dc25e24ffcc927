// PDF documents, read through poppler.
#pragma once

#include "scan/formats/reader.h"

namespace formats {

// Hands on the text of every page of the PDF `p` in the order its content
// draws it (no layout analysis: twice as fast, and a number drawn in two
// pieces stays whole), a line break after each page. poppler rebuilds a lost or damaged
// cross-reference table as PDF readers do; a PDF it cannot open at all, or a page it cannot read,
// gives one problem; a PDF that needs a password to open gives one problem and no text. Then
// the files attached to it are read (read_pdf_attachments). Throws budget_spent.
void read_pdf(nest& n, const part& p);

}  // namespace formats
