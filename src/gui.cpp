#include "gui.h"

namespace gui {

bool message(const std::string&, const std::string&, icon, bool) { return true; }
bool yes_no(const std::string&, const std::string&) { return true; }
std::optional<int> single_choice(const std::string&, const std::string&,
                                 const std::vector<std::string>&) {
  return std::nullopt;
}
chosen choose_folder(const std::string&, bool) { return {"", false}; }
void progress_start(const std::string&, int) {}
void progress_update(int, const std::string&) {}
void progress_end() {}

}  // namespace gui
