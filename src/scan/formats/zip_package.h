// Zip content: an office package (OOXML by its [Content_Types].xml, ODF by
// its mimetype member) or a plain zip archive inside another part.
#pragma once

#include "scan/formats/reader.h"

namespace formats {

// Reads the zip `p` through libzip from memory. In an office package
// (office on) every XML part's text is extracted (see office_xml), but
// for an OOXML package's parts of definitions alone (styles, themes, fonts,
// numbering, settings), which are not read; every other member, and every member of a plain zip, is
// read by its own format at one level more, and one that no reader takes is handed on as it is when
// `p` is nested (a target's own members are searched by the scan's archive search). A member that
// is encrypted, damaged or larger than the member limit gives a problem naming it, and the next
// member is read; an encrypted ODF package (its manifest's encryption data) gives one problem and
// no text. A zip whose central directory libzip cannot read (cut short, or damaged) is read from
// its local file headers up to the damage, and gives one problem for the whole. Throws
// budget_spent.
void read_zip(nest& n, const part& p);

}  // namespace formats
