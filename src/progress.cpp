#include "progress.h"

#include <cstdio>

#include "gui.h"
#include "platform.h"
#include "version.h"

namespace progress {
namespace {

// The text of target `number` of `total`, in `buffer`.
const char* file_text(char (&buffer)[80], std::size_t number, std::size_t total) {
  std::snprintf(buffer, sizeof buffer, "Searching file %zu of %zu", number, total);
  return buffer;
}

// The file lines go through the stream's buffer, flushed at each line only
// where someone watches them, and at the scan's end.
class console_view final : public view {
 public:
  void walk_started() override {
    std::fputs("Building file list... please wait.\n", stdout);
    std::fflush(stdout);
  }
  void scan_started(std::size_t) override {}
  void file(std::size_t number, std::size_t total) override {
    char buffer[80];
    std::fputs(file_text(buffer, number, total), stdout);
    std::fputc('\n', stdout);
    if (flush_lines)
      std::fflush(stdout);
  }
  run_end areas_unavailable(const std::string& reason) override {
    return run_end{1, "Error - " + reason};
  }
  void scan_ended() override { std::fflush(stdout); }

 private:
  const bool flush_lines = platform::is_terminal(stdout);
};

class dialog_view final : public view {
 public:
  void walk_started() override {}
  void scan_started(std::size_t total) override {
    gui::progress_start(version::title(), static_cast<int>(total));
  }
  void file(std::size_t number, std::size_t total) override {
    char buffer[80];
    gui::progress_update(static_cast<int>(number), file_text(buffer, number, total));
  }
  // This one title begins with the program's name rather than the
  // product title.
  run_end areas_unavailable(const std::string& reason) override {
    gui::message(std::string("Kivrane ") + version::numb + " - Error", reason, gui::icon::error,
                 false);
    return run_end{0, ""};
  }
  void scan_ended() override { gui::progress_end(); }
};

}  // namespace

std::unique_ptr<view> for_mode(run::mode mode) {
  return mode == run::mode::dialogs ? dialogs() : console();
}

std::unique_ptr<view> console() {
  return std::make_unique<console_view>();
}

std::unique_ptr<view> dialogs() {
  return std::make_unique<dialog_view>();
}

}  // namespace progress
