// The entry to the document readers: a part's content is read by the
// format it shows, when that format is on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "scan/formats/member.h"
#include "scan/formats/pdf.h"
#include "scan/formats/reader.h"
#include "scan/formats/target_bytes.h"

namespace formats {

// Reads the target file's content `bytes` (level 1) into n.out: by its
// format when that format is on, nothing otherwise. A part that cannot be
// read gives one problem and the rest goes on; once the budget is spent,
// one problem names the part it ran out in and reading ends. Throws only
// what the sink throws.
void read_target(nest& n, std::string_view bytes);

// True when the target whose first bytes are `head` (member_head_size, or
// all of a shorter target) is read with read_target_in_place(): an archive
// or compressed file with archives on, a store with mail on. Their readers
// never need the target whole.
bool reads_in_place(std::string_view head, const format_set& on);

// Reads the target `target` as read_target() reads its bytes, holding only
// what its members need (see read_member): an archive as a stream from its
// first byte, a store where its index points. A failed read of the target
// gives one problem. Throws only what the sink throws.
void read_target_in_place(nest& n, target_bytes& target);

// True when the target whose first bytes are `head` (sniff_size, or all of
// a shorter target) is a PDF that read_target_share() reads: pdf on, in a
// build with the PDF reader.
bool reads_in_shares(std::string_view head, const format_set& on);

// Reads one share of the PDF target `*bytes` as read_pdf_share() does, the
// first share starting the budget as read_target() does; once the budget
// is spent, one problem names the part it ran out in and the reading ends.
// Returns what the share after it takes. Throws only what the sink throws.
page_carry read_target_share(nest& n, std::shared_ptr<const std::string> bytes,
                             const page_share& share, const std::function<page_carry()>& before);

// True when a reader of the formats `on` takes a content whose first bytes
// (sniff_size, or all of a shorter content) are `head`. An ISO 9660 image
// shows itself only at 32 KiB, so a head of member_head_size (member.h)
// tells it too.
bool has_reader(std::string_view head, const format_set& on);

// Reads part `p` of a nest by its format, a container's parts at one level
// more; a container deeper than deepest_container is not opened and gives
// one problem. Returns false when no reader takes `p` (nothing was handed
// on). Throws budget_spent, and what the sink throws.
bool read_part(nest& n, const part& p);

}  // namespace formats
