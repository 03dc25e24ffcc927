// The program's side of the dialogs: it loads the toolkit module at the
// first dialog and calls through the module's table. The toolkit's shared
// libraries are dependencies of the module alone, so a run that shows no
// dialog (command-line mode) never maps them.
#include "gui.h"

#include "gui_module.h"
#include "platform.h"
#include "settings.h"
#include "stop.h"

namespace gui {

namespace {

// The module's table, set once the module is loaded and the toolkit is up.
const table* loaded = nullptr;

[[noreturn]] void cannot_show(const std::string& reason) {
  throw run_end{1, "Error - The dialogs cannot be shown: " + reason};
}

// Loads the module from the first of its places that holds it: the
// program's own folder (a build folder), then the installed module folder
// relative to the program's. Ends the run when no place holds it or it
// does not load.
const table* open_module() {
  std::string folder = platform::executable_folder();
  if (folder.empty())
    cannot_show("the program's own folder cannot be found.");
  const std::string separator(1, platform::separator());
  const std::string places[] = {
      folder + separator + settings::gui_module,
      folder + separator + settings::gui_module_folder + separator + settings::gui_module,
  };
  for (const std::string& path : places) {
    // A place without the file is passed over; a file that is there but
    // does not load (a toolkit library missing) is the reason to report.
    if (!platform::can_read(path))
      continue;
    std::string error;
    void* module = platform::load_module(path, &error);
    if (module == nullptr)
      cannot_show("the dialog module does not load: " + error + ".");
    auto entry = reinterpret_cast<table_function>(platform::module_symbol(module, table_symbol));
    const table* operations = entry == nullptr ? nullptr : entry();
    if (operations == nullptr || operations->version != table_version)
      cannot_show(path + " is not the dialog module of this program.");
    return operations;
  }
  cannot_show("the dialog module " + places[1] + " is missing.");
}

// The table, the module loaded and the toolkit brought up at the first
// call. Ends the run when either fails.
const table& toolkit() {
  if (loaded != nullptr)
    return *loaded;
  const table* operations = open_module();
  std::string error;
  if (!operations->start(&error))
    cannot_show(error);
  loaded = operations;
  return *loaded;
}

}  // namespace

bool message(const std::string& title, const std::string& text, icon kind, bool cancel) {
  return toolkit().message(title, text, kind, cancel);
}

bool yes_no(const std::string& title, const std::string& text) {
  return toolkit().yes_no(title, text);
}

std::optional<int> single_choice(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& choices) {
  return toolkit().single_choice(title, text, choices);
}

chosen choose_folder(const std::string& text, bool new_folder) {
  return toolkit().choose_folder(text, new_folder);
}

void progress_start(const std::string& title, int maximum) {
  toolkit().progress_start(title, maximum);
}

// Without a started dialog there is nothing to update or end, and no
// reason to load the toolkit.
void progress_update(int value, const std::string& message) {
  if (loaded != nullptr)
    loaded->progress_update(value, message);
}

void progress_end() {
  if (loaded != nullptr)
    loaded->progress_end();
}

}  // namespace gui
