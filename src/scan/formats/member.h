// One member of a container read as its bytes come, a block at a time:
// the way archive and mail parts are read without holding them whole.
#pragma once

#include <string>
#include <string_view>

#include "scan/formats/reader.h"

namespace formats {

// Where a member's bytes come from.
class block_source {
 public:
  virtual ~block_source() = default;
  // Sets `block` to the member's next bytes (valid until the next call)
  // and returns true; returns false at the end, with `why` set to the
  // problem's text when the bytes end in damage.
  virtual bool next(std::string_view& block, std::string& why) = 0;
};

// How much of a member is gathered before its format is told: enough for
// an ISO 9660 volume's mark at 32 KiB.
inline constexpr std::size_t member_head_size = 36 * 1024;

// Reads the member `name` at `level` from `source`. When a reader takes
// it (its first member_head_size bytes tell), it is gathered whole, within
// the member limit and charged to the budget, and read by its format (as
// text when the depth rule leaves it closed); otherwise it is handed on
// as text as it comes, never held whole. Damage gives one problem naming
// the member, after what came before it has been read. Returns false when
// the member ended in damage. Throws budget_spent.
bool read_member(nest& n, const std::string& name, int level, block_source& source);

}  // namespace formats
