// The toolkit module kivrane_gui: every wxWidgets call of GUI mode. The
// program loads it (gui.cpp) at the first dialog and reaches it only
// through the table that kivrane_gui_table() returns.
#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/choicdlg.h>
#include <wx/dirdlg.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gui_module/gui_module.h"

namespace gui {

namespace {

// `entered` once the toolkit's entry succeeded (it is then torn down at
// exit), `toolkit_up` once it is ready for dialogs.
bool entered = false;
bool toolkit_up = false;

// The scan's progress dialog, alive from progress_start to progress_end.
std::unique_ptr<wxProgressDialog> progress;

void tear_down() {
  progress.reset();
  wxEntryCleanup();
}

// Brings the toolkit up the first time a dialog is needed, so that a run
// that never shows one (command-line mode) never touches the display. It is
// torn down when the process exits.
bool start(std::string* error) {
  if (toolkit_up)
    return true;
  // The toolkit cannot be entered twice; a start that failed after entry
  // keeps failing.
  if (entered) {
    *error = "the toolkit did not start.";
    return false;
  }
  // A failed internal check of the toolkit must never put a debugging box
  // in front of the user.
  wxSetAssertHandler(nullptr);
  static char name[] = "kivrane";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    *error = "no display could be opened.";
    return false;
  }
  entered = true;
  std::atexit(tear_down);
  if (!wxTheApp->CallOnInit()) {
    *error = "the toolkit did not start.";
    return false;
  }
  // Toolkit complaints go to standard error instead of message boxes of
  // their own.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  toolkit_up = true;
  return true;
}

// Texts and paths are bytes. Shown as UTF-8 when they are, otherwise byte
// for byte as Latin-1, so that nothing is dropped from the screen.
wxString to_wx(const std::string& bytes) {
  wxString s = wxString::FromUTF8(bytes.data(), bytes.size());
  if (s.empty() && !bytes.empty())
    s = wxString::From8BitData(bytes.data(), bytes.size());
  return s;
}

// A path from a chooser back to the bytes the file system knows it by.
std::string from_wx_path(const wxString& path) {
  wxCharBuffer bytes = path.fn_str();
  return bytes.data() == nullptr ? std::string() : std::string(bytes.data(), bytes.length());
}

long icon_style(icon kind) {
  switch (kind) {
    case icon::information:
      return wxICON_INFORMATION;
    case icon::error:
      return wxICON_ERROR;
    case icon::none:
      break;
  }
  return wxICON_NONE;
}

// Sizes a single-choice dialog so that it reads whole: the list's own
// height leaves the last of a few choices half hidden, and a window manager
// shortens a title wider than the frame.
void fit_choices(wxSingleChoiceDialog& dialog, int rows) {
  // Title bars use a bolder font and hold the frame's buttons.
  int title_width = dialog.GetTextExtent(dialog.GetTitle()).x * 3 / 2 + 120;
  for (wxWindow* child : dialog.GetChildren()) {
    if (wxListBox* list = wxDynamicCast(child, wxListBox)) {
      list->SetMinSize(wxSize(-1, rows * (list->GetCharHeight() * 3 / 2 + 4) + 8));
    }
  }
  dialog.GetSizer()->SetMinSize(title_width, -1);
  dialog.GetSizer()->SetSizeHints(&dialog);
  dialog.Fit();
  dialog.Centre();
}

bool message(const std::string& title, const std::string& text, icon kind, bool cancel) {
  long style = wxOK | wxCENTRE | icon_style(kind) | (cancel ? wxCANCEL : 0);
  wxMessageDialog dialog(nullptr, to_wx(text), to_wx(title), style);
  return dialog.ShowModal() == wxID_OK;
}

bool yes_no(const std::string& title, const std::string& text) {
  wxMessageDialog dialog(nullptr, to_wx(text), to_wx(title), wxYES_NO | wxCENTRE | wxICON_QUESTION);
  return dialog.ShowModal() == wxID_YES;
}

std::optional<int> single_choice(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& choices) {
  wxArrayString items;
  for (const std::string& c : choices)
    items.Add(to_wx(c));
  wxSingleChoiceDialog dialog(nullptr, to_wx(text), to_wx(title), items);
  fit_choices(dialog, static_cast<int>(choices.size()));
  if (dialog.ShowModal() != wxID_OK)
    return std::nullopt;
  int chosen = dialog.GetSelection();
  if (chosen < 0)
    return std::nullopt;
  return chosen;
}

chosen choose_folder(const std::string& text, bool new_folder) {
  long style = wxDD_DEFAULT_STYLE | (new_folder ? wxDD_NEW_DIR_BUTTON : wxDD_DIR_MUST_EXIST);
  wxDirDialog dialog(nullptr, to_wx(text), ".", style);
  bool ok = dialog.ShowModal() == wxID_OK;
  std::string path = from_wx_path(dialog.GetPath());
  // The GTK chooser forgets its path when cancelled; the folder it was
  // started at stands in, so that a plain cancel ends the run quietly.
  if (!ok && path.empty())
    path = ".";
  return {path, ok};
}

void progress_start(const std::string& title, int maximum) {
  progress =
      std::make_unique<wxProgressDialog>(to_wx(title), wxString(), maximum, nullptr,
                                         wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME);
}

void progress_update(int value, const std::string& message) {
  if (progress)
    progress->Update(value, to_wx(message));
}

void progress_end() {
  progress.reset();
}

const table operations = {
    table_version, start,          message,         yes_no,       single_choice,
    choose_folder, progress_start, progress_update, progress_end,
};

}  // namespace

}  // namespace gui

extern "C" KIVRANE_GUI_EXPORT const gui::table* kivrane_gui_table() {
  return &gui::operations;
}
