// Files attached to a PDF, read through qpdf.
#pragma once

#include "scan/formats/reader.h"

namespace formats {

// Opens the files attached to the PDF `p` (its EmbeddedFiles name tree and
// its pages' file attachment annotations; a file both name is read once)
// as members one level down, each by its own format or as text. An
// attachment is decoded within the member limit and never past it; one
// that is larger gives one problem and is not read. A PDF whose attached
// files cannot be listed gives one problem. Throws budget_spent.
void read_pdf_attachments(nest& n, const part& p);

}  // namespace formats
