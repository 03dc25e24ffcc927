// The document readers' common interface: what a reader is given (a
// part's bytes, its place in the nest of containers, the text budget) and
// where it hands what it finds (text pieces and unreadable parts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// The formats a run opens, one flag per name of formats.txt.
struct format_set {
  bool utf16 = false;
  bool office = false;
  bool pdf = false;
  bool mail = false;
  bool archives = false;
  bool any() const { return utf16 || office || pdf || mail || archives; }
  bool operator==(const format_set&) const = default;
};

// The deepest level whose containers are opened: the target file is level
// 1, and each container opened inside it makes its parts one level deeper.
inline constexpr int deepest_container = 4;

// Where readers hand what they find. A piece is text to search, named by
// its part; a part's text comes in pieces cut where no number can span
// the cut (a line break, or a byte that is no digit, space or hyphen), so
// each piece is searched as a text of its own. A problem is a part that
// could not be read whole: what came before the damage has been handed on.
class sink {
 public:
  virtual ~sink() = default;
  // A text piece of `part` (a path of parts inside the target, "" for the
  // target itself).
  virtual void piece(std::string_view part, std::string_view text) = 0;
  // One line's worth: `part` could not be read (whole), for reason `why`.
  virtual void problem(std::string_view part, std::string_view why) = 0;
};

// What a reader works within. One nest (a target file and every part
// opened inside it) shares one budget.
struct nest {
  format_set on;
  sink* out = nullptr;
  // The bytes readers may produce for one target: inflated members and
  // extracted text together (10 times the size limit in a scan).
  std::uint64_t budget_limit = 0;
  // What is left of it; read_target() starts it at budget_limit. Once
  // spent, reading ends with one problem.
  std::uint64_t budget = 0;
  // The largest part a container's member may inflate to.
  std::uint64_t member_limit = 0;
};

// One part being read: its bytes, name and level (1 for the target).
struct part {
  std::string_view bytes;
  std::string name;
  int level = 1;
};

// A part's name inside `outer`: "outer/inner", or `inner` alone at the
// top.
std::string inner_name(std::string_view outer, std::string_view inner);

}  // namespace formats
