#include "scan/formats/member.h"

#include <utility>

#include "scan/formats/read.h"
#include "scan/formats/text_out.h"

namespace formats {

bool read_member(nest& n, const std::string& name, int level, block_source& source) {
  std::string head;
  std::string held;
  std::string why;
  bool decided = false;
  bool taken = false;
  text_out::gather(n, name, [&](text_out& out) {
    std::string_view block;
    while (source.next(block, why)) {
      if (!decided) {
        head.append(block);
        if (head.size() < member_head_size)
          continue;
        decided = true;
        taken = has_reader(head, n.on);
        block = head;
      }
      if (!taken) {
        out.add(block);
        continue;
      }
      if (held.size() + block.size() > n.member_limit) {
        why = "not read: larger than the limit of " + std::to_string(n.member_limit) + " bytes";
        held.clear();
        return;
      }
      charge(n, block.size(), name);
      held.append(block);
    }
    if (!decided) {
      taken = has_reader(head, n.on);
      if (!taken) {
        out.add(head);
        return;
      }
      if (head.size() > n.member_limit) {
        why = "not read: larger than the limit of " + std::to_string(n.member_limit) + " bytes";
        return;
      }
      charge(n, head.size(), name);
      held = std::move(head);
    }
  });
  if (!why.empty())
    n.out->problem(name, why);
  if (taken && !held.empty() && !read_part(n, part{held, name, level}))
    text_out::gather(n, name, [&](text_out& out) { out.add(held); });
  return why.empty();
}

}  // namespace formats
