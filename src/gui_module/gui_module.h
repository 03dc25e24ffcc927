// The table through which gui.cpp reaches the toolkit module kivrane_gui
// (gui_wx.cpp). The module is loaded only when GUI mode shows its first
// dialog, so that the toolkit's libraries are never mapped in command-line
// mode. Both sides are built from the same sources with the same compiler,
// so the table's functions take the C++ types of gui.h directly.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gui {

// The icon of a message box.
enum class icon { none, information, error };

// What a folder chooser ends with.
struct chosen {
  std::string path;
  bool ok;
};

// Raised whenever the table's layout or meaning changes, so that a program
// never calls through a module built from other sources.
inline constexpr int table_version = 1;

// The operations of gui.h, plus `start`. The module fills one static table;
// the pointers stay valid as long as the module is loaded.
struct table {
  int version;
  // Brings the toolkit up; every other entry but progress_update and
  // progress_end needs it up. Returns true when it is up (also when it
  // already was), otherwise false with the reason, a sentence ending in
  // ".", in `*error`.
  bool (*start)(std::string* error);
  bool (*message)(const std::string& title, const std::string& text, icon kind, bool cancel);
  bool (*yes_no)(const std::string& title, const std::string& text);
  std::optional<int> (*single_choice)(const std::string& title, const std::string& text,
                                      const std::vector<std::string>& choices);
  chosen (*choose_folder)(const std::string& text, bool new_folder);
  void (*progress_start)(const std::string& title, int maximum);
  void (*progress_update)(int value, const std::string& message);
  void (*progress_end)();
};

// The module's one exported function, by this name, with C linkage: it
// returns the module's table and never fails.
inline constexpr const char* table_symbol = "kivrane_gui_table";
using table_function = const table* (*)();

}  // namespace gui
