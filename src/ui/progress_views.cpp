#include "ui/progress_views.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "config/run_identity.h"
#include "platform/platform.h"
#include "ui/gui.h"
#include "ui/terminal_line.h"

namespace progress {
namespace {

// The text of target `number` of `total` in `buffer`, ended by a null
// byte; returns its length. Written by hand: it is made for every file.
std::size_t file_text(char (&buffer)[80], std::size_t number, std::size_t total) {
  constexpr std::string_view head = "Searching file ";
  constexpr std::string_view of = " of ";
  // Each number has room for the 20 digits of the largest.
  constexpr std::size_t digits = 20;
  static_assert(head.size() + of.size() + 2 * digits + 2 <= sizeof buffer);
  char* p = std::copy(head.begin(), head.end(), buffer);
  p = std::to_chars(p, p + digits, number).ptr;
  p = std::copy(of.begin(), of.end(), p);
  p = std::to_chars(p, p + digits, total).ptr;
  *p = '\0';
  return static_cast<std::size_t>(p - buffer);
}

// The file lines go through the stream's buffer, flushed at the scan's
// end. On a terminal one line is redrawn in place instead.
class console_view final : public view {
 public:
  console_view() {
    if (platform::is_terminal(stdout))
      line.emplace(terminal_setup());
  }
  ~console_view() override {
    if (line)
      line->finish();
    std::fflush(stdout);
  }
  void walk_started() override {
    if (line) {
      line->listed(0);
      return;
    }
    std::fputs("Building file list... please wait.\n", stdout);
    std::fflush(stdout);
  }
  void listed(std::size_t count) override {
    if (line)
      line->listed(count);
  }
  void scan_started(std::size_t) override {}
  void file(std::size_t number, std::size_t total) override {
    if (line) {
      line->file(number, total);
      return;
    }
    char buffer[80];
    const std::size_t n = file_text(buffer, number, total);
    buffer[n] = '\n';
    std::fwrite(buffer, 1, n + 1, stdout);
  }
  run_end areas_unavailable(const std::string& reason) override {
    return run_end{1, "Error - " + reason};
  }
  void scan_ended() override {
    if (line)
      line->finish();
    std::fflush(stdout);
  }

 private:
  static terminal_line::setup terminal_setup() {
    return {.seconds =
                [] {
                  return std::chrono::duration<double>(
                             std::chrono::steady_clock::now().time_since_epoch())
                      .count();
                },
            .columns = [] { return platform::terminal_columns(stdout); },
            .write =
                [](std::string_view text) {
                  std::fwrite(text.data(), 1, text.size(), stdout);
                  std::fflush(stdout);
                }};
  }

  std::optional<terminal_line> line;
};

class dialog_view final : public view {
 public:
  void walk_started() override {}
  void listed(std::size_t) override {}
  void scan_started(std::size_t total) override {
    gui::progress_start(run_identity::title(), static_cast<int>(total));
  }
  void file(std::size_t number, std::size_t total) override {
    char buffer[80];
    file_text(buffer, number, total);
    gui::progress_update(static_cast<int>(number), buffer);
  }
  // This one title begins with the program's name rather than the
  // product title.
  run_end areas_unavailable(const std::string& reason) override {
    gui::message(std::string("Kivrane ") + run_identity::version + " - Error", reason,
                 gui::icon::error, false);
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
