// A dialog module for the dialog tests. It loads the real module
// (KIVRANE_REAL_MODULE) and hands every call on to it, and it logs what
// the progress dialog is given: to the file named by KIVRANE_PROGRESS_LOG,
// one line a call,
//
//   start MAXIMUM
//   update VALUE MICROSECONDS MESSAGE
//   end
//
// with the time of a steady clock. When KIVRANE_PROGRESS_HOLD names a
// file, the first update keeps the dialog on the screen, serviced, until
// that file exists (at most a minute), so that a test can see it however
// fast the scan is. A copy of the program next to this module loads it in
// place of the real one.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui_module/gui_module.h"

namespace gui {

namespace {

const table* real = nullptr;
std::FILE* log_file = nullptr;
bool held = false;

bool start(std::string* error) {
  if (real == nullptr) {
    void* module = ::dlopen(KIVRANE_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto entry = module == nullptr
                     ? nullptr
                     : reinterpret_cast<table_function>(::dlsym(module, table_symbol));
    const table* operations = entry == nullptr ? nullptr : entry();
    if (operations == nullptr || operations->version != table_version) {
      *error = std::string("the recording module cannot load ") + KIVRANE_REAL_MODULE + ".";
      return false;
    }
    real = operations;
  }
  if (log_file == nullptr) {
    if (const char* path = std::getenv("KIVRANE_PROGRESS_LOG"))
      log_file = std::fopen(path, "w");
  }
  return real->start(error);
}

void record(const std::string& line) {
  if (log_file == nullptr)
    return;
  std::fputs(line.c_str(), log_file);
  std::fputc('\n', log_file);
  std::fflush(log_file);
}

bool message(const std::string& title, const std::string& text, icon kind, bool cancel) {
  return real->message(title, text, kind, cancel);
}

bool yes_no(const std::string& title, const std::string& text) {
  return real->yes_no(title, text);
}

std::optional<int> single_choice(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& choices) {
  return real->single_choice(title, text, choices);
}

chosen choose_folder(const std::string& text, bool new_folder) {
  return real->choose_folder(text, new_folder);
}

void progress_start(const std::string& title, int maximum) {
  record("start " + std::to_string(maximum));
  real->progress_start(title, maximum);
}

void progress_update(int value, const std::string& message) {
  auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  record("update " + std::to_string(value) + " " + std::to_string(now.count()) + " " + message);
  real->progress_update(value, message);
  const char* hold = std::getenv("KIVRANE_PROGRESS_HOLD");
  if (held || hold == nullptr)
    return;
  held = true;
  // The same value again services the dialog's events without changing
  // what it shows.
  for (int i = 0; i < 3000 && ::access(hold, F_OK) != 0; ++i) {
    ::usleep(20000);
    real->progress_update(value, message);
  }
}

void progress_end() {
  record("end");
  real->progress_end();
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
