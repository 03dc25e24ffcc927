// The toolkit calls of GUI mode, kept in one place. The toolkit's module
// is loaded and the toolkit brought up at the first call, never in
// command-line mode; when either fails, that call throws run_end with
// "Error - The dialogs cannot be shown: " and the reason. Only user and
// the dialog form of progress call these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui_module/gui_module.h"

namespace gui {

// A modal message box with no parent and an OK button; with `cancel`, also
// a Cancel button. Returns true for OK.
bool message(const std::string& title, const std::string& text, icon kind, bool cancel);

// A modal Yes/No question. Returns true for Yes.
bool yes_no(const std::string& title, const std::string& text);

// A modal single-choice dialog. Returns the chosen index, or nullopt when
// cancelled.
std::optional<int> single_choice(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& choices);

// A modal folder chooser starting at "."; `new_folder` offers to make a
// folder. Returns the path it ends with (empty when it has none) and
// whether OK was pressed.
chosen choose_folder(const std::string& text, bool new_folder);

// The scan's progress dialog: made with its maximum by progress_start,
// given each count in order by progress_update and destroyed by
// progress_end. Updates are paced: the dialog gets the first value, the
// maximum, and otherwise a value only when the last one it got is 50 ms
// old; a value held back is handed on at progress_end, so the dialog
// always ends at the last count. Without a started dialog, update and end
// do nothing.
void progress_start(const std::string& title, int maximum);
void progress_update(int value, const std::string& message);
void progress_end();

}  // namespace gui
