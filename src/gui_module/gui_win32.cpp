// The dialog module kivrane_gui on Windows: GUI mode's dialogs from Win32
// itself (message boxes, a single-choice list, the system folder picker, a
// progress window). The program loads it (gui.cpp) at the first dialog and
// reaches it only through the table that kivrane_gui_table() returns.
#include <windows.h>

#include <commctrl.h>
#include <shobjidl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "gui_module/gui_module.h"
#include "platform/wide_text.h"

namespace gui {

namespace {

// Texts and paths are UTF-8 in the program and UTF-16 on the screen.
using wide_text::narrow;
using wide_text::wide;

// Line breaks as edit and static controls show them.
std::wstring with_crlf(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\n' && (out.empty() || out.back() != L'\r'))
      out += L'\r';
    out += c;
  }
  return out;
}

HINSTANCE module_instance() {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&module_instance), &self);
  return self;
}

bool started = false;

bool start(std::string* error) {
  if (started)
    return true;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  if (!::InitCommonControlsEx(&controls)) {
    *error = "the common controls did not start.";
    return false;
  }
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
    *error = "COM did not start.";
    return false;
  }
  started = true;
  return true;
}

UINT icon_style(icon kind) {
  switch (kind) {
    case icon::information:
      return MB_ICONINFORMATION;
    case icon::error:
      return MB_ICONERROR;
    case icon::none:
      break;
  }
  return 0;
}

bool message(const std::string& title, const std::string& text, icon kind, bool cancel) {
  UINT style = (cancel ? MB_OKCANCEL : MB_OK) | icon_style(kind) | MB_SETFOREGROUND | MB_TASKMODAL;
  return ::MessageBoxW(nullptr, with_crlf(wide(text)).c_str(), wide(title).c_str(), style) == IDOK;
}

bool yes_no(const std::string& title, const std::string& text) {
  UINT style = MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TASKMODAL;
  return ::MessageBoxW(nullptr, with_crlf(wide(text)).c_str(), wide(title).c_str(), style) == IDYES;
}

// ---- Single choice -----------------------------------------------------------
// A dialog template built in memory: the question, the list and OK and
// Cancel, in dialog units.

constexpr WORD list_id = 100;
constexpr WORD text_id = 101;

// The words of an in-memory dialog template.
class dialog_template {
 public:
  void align() {
    if (words_.size() % 2 != 0)
      words_.push_back(0);
  }
  void add(WORD w) { words_.push_back(w); }
  void add(DWORD d) {
    words_.push_back(LOWORD(d));
    words_.push_back(HIWORD(d));
  }
  void add(const std::wstring& s) {
    for (wchar_t c : s)
      words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
  }
  // One control of a predefined class (0x80 button, 0x82 static, 0x83
  // list box).
  void control(DWORD style, short x, short y, short cx, short cy, WORD id, WORD kind,
               const std::wstring& title) {
    align();
    add(static_cast<DWORD>(style | WS_CHILD | WS_VISIBLE));
    add(static_cast<DWORD>(0));
    add(static_cast<WORD>(x));
    add(static_cast<WORD>(y));
    add(static_cast<WORD>(cx));
    add(static_cast<WORD>(cy));
    add(id);
    add(static_cast<WORD>(0xFFFF));
    add(kind);
    add(title);
    add(static_cast<WORD>(0));
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  std::vector<WORD> words_;
};

struct choice_state {
  const std::vector<std::string>* choices;
  std::wstring text;
  int chosen = -1;
};

INT_PTR CALLBACK choice_procedure(HWND dialog, UINT message_id, WPARAM w, LPARAM l) {
  auto* state = reinterpret_cast<choice_state*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message_id) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<choice_state*>(l);
      ::SetWindowLongPtrW(dialog, DWLP_USER, l);
      ::SetDlgItemTextW(dialog, text_id, state->text.c_str());
      HWND list = ::GetDlgItem(dialog, list_id);
      for (const std::string& c : *state->choices)
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(c).c_str()));
      ::SendMessageW(list, LB_SETCURSEL, 0, 0);
      ::SetForegroundWindow(dialog);
      ::SetFocus(list);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK || (LOWORD(w) == list_id && HIWORD(w) == LBN_DBLCLK)) {
        state->chosen =
            static_cast<int>(::SendDlgItemMessageW(dialog, list_id, LB_GETCURSEL, 0, 0));
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

std::optional<int> single_choice(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& choices) {
  choice_state state{&choices, with_crlf(wide(text))};
  // The question's lines and the list's rows set the height; every row
  // shows without scrolling.
  short text_lines = 1;
  for (char c : text)
    text_lines = static_cast<short>(text_lines + (c == '\n' ? 1 : 0));
  const short width = 260;
  const short text_height = static_cast<short>(text_lines * 9 + 4);
  const short rows = static_cast<short>(choices.size() < 3 ? 3 : choices.size());
  const short list_top = static_cast<short>(7 + text_height + 4);
  const short list_height = static_cast<short>(rows * 10 + 4);
  const short buttons_top = static_cast<short>(list_top + list_height + 7);
  const short height = static_cast<short>(buttons_top + 14 + 7);

  dialog_template t;
  t.add(static_cast<DWORD>(DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_SETFOREGROUND | WS_POPUP |
                           WS_CAPTION | WS_SYSMENU));
  t.add(static_cast<DWORD>(0));
  t.add(static_cast<WORD>(4));  // controls
  t.add(static_cast<WORD>(0));
  t.add(static_cast<WORD>(0));
  t.add(static_cast<WORD>(width));
  t.add(static_cast<WORD>(height));
  t.add(static_cast<WORD>(0));  // no menu
  t.add(static_cast<WORD>(0));  // the standard dialog class
  t.add(wide(title));
  t.add(static_cast<WORD>(8));
  t.add(std::wstring(L"MS Shell Dlg"));
  t.control(SS_LEFT, 7, 7, width - 14, text_height, text_id, 0x82, L"");
  t.control(WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 7, list_top,
            width - 14, list_height, list_id, 0x83, L"");
  t.control(BS_DEFPUSHBUTTON | WS_TABSTOP, static_cast<short>(width - 7 - 50 - 4 - 50), buttons_top,
            50, 14, IDOK, 0x80, L"OK");
  t.control(BS_PUSHBUTTON | WS_TABSTOP, static_cast<short>(width - 7 - 50), buttons_top, 50, 14,
            IDCANCEL, 0x80, L"Cancel");
  INT_PTR rc = ::DialogBoxIndirectParamW(module_instance(), t.get(), nullptr, choice_procedure,
                                         reinterpret_cast<LPARAM>(&state));
  if (rc != IDOK || state.chosen < 0)
    return std::nullopt;
  return state.chosen;
}

// ---- Folder picker -----------------------------------------------------------

// A COM interface pointer, released when the value goes.
template <typename T>
struct com_ptr {
  T* p = nullptr;
  com_ptr() = default;
  com_ptr(const com_ptr&) = delete;
  com_ptr& operator=(const com_ptr&) = delete;
  ~com_ptr() {
    if (p != nullptr)
      p->Release();
  }
};

// The working folder, where the picker starts.
std::string current_folder() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(n, L'\0');
  n = ::GetCurrentDirectoryW(n, folder.data());
  folder.resize(n);
  return narrow(folder.c_str());
}

chosen choose_folder(const std::string& text, bool new_folder) {
  // A cancel gives the folder the picker started at, as the other
  // platforms' choosers do, so that a plain cancel ends the run quietly.
  const chosen cancelled{".", false};
  com_ptr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog.p))))
    return cancelled;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  // The system picker always offers a new folder; without `new_folder`
  // the chosen folder must exist.
  options |= FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (!new_folder)
    options |= FOS_PATHMUSTEXIST;
  dialog.p->SetOptions(options);
  dialog.p->SetTitle(wide(text).c_str());
  com_ptr<IShellItem> start_at;
  if (SUCCEEDED(::SHCreateItemFromParsingName(wide(current_folder()).c_str(), nullptr,
                                              IID_PPV_ARGS(&start_at.p))))
    dialog.p->SetFolder(start_at.p);
  if (FAILED(dialog.p->Show(nullptr)))
    return cancelled;
  com_ptr<IShellItem> result;
  if (FAILED(dialog.p->GetResult(&result.p)))
    return cancelled;
  wchar_t* path = nullptr;
  if (FAILED(result.p->GetDisplayName(SIGDN_FILESYSPATH, &path)))
    return {"", true};
  std::string out = narrow(path);
  ::CoTaskMemFree(path);
  return {out, true};
}

// ---- Progress window -----------------------------------------------------------
// A small window of its own with the message, a bar, and the elapsed and
// estimated remaining time. The scan runs on this thread, so every update
// lets the window handle what is waiting for it.

constexpr const wchar_t* progress_class = L"KivraneProgress";

struct progress_window {
  HWND window = nullptr;
  HWND text = nullptr;
  HWND bar = nullptr;
  HWND elapsed = nullptr;
  HWND remaining = nullptr;
  HFONT font = nullptr;
  int maximum = 1;
  std::chrono::steady_clock::time_point started_at;
};

progress_window progress;

LRESULT CALLBACK progress_procedure(HWND window, UINT message_id, WPARAM w, LPARAM l) {
  // The window is closed by the program alone, when the scan ends.
  if (message_id == WM_CLOSE)
    return 0;
  return ::DefWindowProcW(window, message_id, w, l);
}

// Handles what is waiting for the program's windows, without waiting.
void pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

std::wstring clock_text(std::chrono::seconds s) {
  long long total = s.count();
  wchar_t buffer[32];
  ::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%lld:%02lld:%02lld", total / 3600,
             total / 60 % 60, total % 60);
  return buffer;
}

// `pixels` at 96 DPI in the system's DPI. The program is DPI-aware (its
// manifest), so Windows no longer stretches the progress window, whose
// layout is in pixels and whose font is at the system's DPI; the dialogs'
// templates are in dialog units, which Windows scales itself.
int scaled(int pixels) {
  return ::MulDiv(pixels, static_cast<int>(::GetDpiForSystem()), 96);
}

HWND label(HWND parent, int x, int y, int cx, int cy, const wchar_t* text) {
  HWND h =
      ::CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, scaled(x), scaled(y),
                        scaled(cx), scaled(cy), parent, nullptr, module_instance(), nullptr);
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(progress.font), TRUE);
  return h;
}

void progress_start(const std::string& title, int maximum) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = progress_procedure;
    c.hInstance = module_instance();
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = progress_class;
    registered = ::RegisterClassExW(&c) != 0;
  }
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  progress.font = ::CreateFontIndirectW(&metrics.lfMessageFont);
  progress.maximum = maximum > 0 ? maximum : 1;
  progress.started_at = std::chrono::steady_clock::now();
  RECT area = {0, 0, scaled(420), scaled(130)};
  DWORD style = WS_OVERLAPPED | WS_CAPTION;
  ::AdjustWindowRect(&area, style, FALSE);
  int cx = area.right - area.left;
  int cy = area.bottom - area.top;
  progress.window = ::CreateWindowExW(0, progress_class, wide(title).c_str(), style,
                                      (::GetSystemMetrics(SM_CXSCREEN) - cx) / 2,
                                      (::GetSystemMetrics(SM_CYSCREEN) - cy) / 2, cx, cy, nullptr,
                                      nullptr, module_instance(), nullptr);
  if (progress.window == nullptr)
    return;
  progress.text = label(progress.window, 12, 12, 396, 20, L"");
  progress.bar = ::CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH,
                                   scaled(12), scaled(38), scaled(396), scaled(18), progress.window,
                                   nullptr, module_instance(), nullptr);
  ::SendMessageW(progress.bar, PBM_SETRANGE32, 0, progress.maximum);
  label(progress.window, 12, 70, 130, 20, L"Elapsed time:");
  progress.elapsed = label(progress.window, 150, 70, 120, 20, L"0:00:00");
  label(progress.window, 12, 96, 130, 20, L"Remaining time:");
  progress.remaining = label(progress.window, 150, 96, 120, 20, L"Unknown");
  ::ShowWindow(progress.window, SW_SHOWNORMAL);
  ::UpdateWindow(progress.window);
  pump();
}

void progress_update(int value, const std::string& message) {
  if (progress.window == nullptr)
    return;
  // As the other platforms' dialog does, the window goes once the last
  // step is reached.
  if (value >= progress.maximum) {
    ::ShowWindow(progress.window, SW_HIDE);
    pump();
    return;
  }
  ::SetWindowTextW(progress.text, wide(message).c_str());
  ::SendMessageW(progress.bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                progress.started_at);
  ::SetWindowTextW(progress.elapsed, clock_text(spent).c_str());
  if (value > 0) {
    auto left = std::chrono::seconds(spent.count() * (progress.maximum - value) / value);
    ::SetWindowTextW(progress.remaining, clock_text(left).c_str());
  }
  pump();
}

void progress_end() {
  if (progress.window != nullptr)
    ::DestroyWindow(progress.window);
  if (progress.font != nullptr)
    ::DeleteObject(progress.font);
  progress = progress_window{};
  pump();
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
