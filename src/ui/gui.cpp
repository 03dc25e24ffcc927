// The program's side of the dialogs: it loads the toolkit module at the
// first dialog and calls through the module's table. The toolkit's shared
// libraries are dependencies of the module alone, so a run that shows no
// dialog (command-line mode) never maps them.
#include "ui/gui.h"

#include <chrono>
#include <optional>

#include "base/stop.h"
#include "config/build_settings.h"
#include "gui_module/gui_module.h"
#include "platform/platform.h"

namespace gui {

namespace {

// The module's table, set once the module is loaded and the toolkit is up.
const table* loaded = nullptr;

// An update sets the dialog's value, redraws it and services the toolkit's
// events, which once a file costs far more than the scan itself. The
// dialog gets at most one update in this interval: about 20 a second, so
// the count on the screen is never much older than that. The elapsed and
// estimated times stay right, since the toolkit takes them from the
// values it is given when it is given them.
constexpr std::chrono::milliseconds update_interval{50};

// The progress dialog's pacing, reset at progress_start.
struct pace {
  int maximum = 0;
  // When the dialog last got an update; none yet at the start.
  std::optional<std::chrono::steady_clock::time_point> last;
  // An update held back within the interval, handed on at the end if no
  // later one replaced it.
  bool held = false;
  int held_value = 0;
  std::string held_message;
};
pace progress_pace;

void hand_on(int value, const std::string& message, std::chrono::steady_clock::time_point now) {
  loaded->progress_update(value, message);
  progress_pace.last = now;
  progress_pace.held = false;
}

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
      folder + separator + build_settings::gui_module,
      folder + separator + build_settings::gui_module_folder + separator +
          build_settings::gui_module,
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
  progress_pace = pace{};
  progress_pace.maximum = maximum;
}

// Without a started dialog there is nothing to update or end, and no
// reason to load the toolkit.
void progress_update(int value, const std::string& message) {
  if (loaded == nullptr)
    return;
  const auto now = std::chrono::steady_clock::now();
  // The first value, the maximum and any value after a quiet interval
  // are handed on at once.
  if (value < progress_pace.maximum && progress_pace.last &&
      now - *progress_pace.last < update_interval) {
    progress_pace.held = true;
    progress_pace.held_value = value;
    progress_pace.held_message = message;
    return;
  }
  hand_on(value, message, now);
}

void progress_end() {
  if (loaded == nullptr)
    return;
  if (progress_pace.held) {
    hand_on(progress_pace.held_value, progress_pace.held_message, std::chrono::steady_clock::now());
  }
  loaded->progress_end();
}

}  // namespace gui
