// One line of progress redrawn in place on a terminal: the walk's count of
// listed files, then the scan's "Searching file N of M" with its share,
// speed and times. Drawn at most ten times a second and cut to the
// terminal's width, so a run of a million files writes a few hundred
// lines' worth of text instead of a million lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace progress {

class terminal_line {
 public:
  // What the line needs from outside, so that tests can drive it without
  // a terminal or a clock.
  struct setup {
    std::function<double()> seconds;              // a monotonic clock
    std::function<std::size_t()> columns;         // the width; 0 when unknown
    std::function<void(std::string_view)> write;  // the terminal's output
  };

  explicit terminal_line(setup s);

  // `listed` files have been found by the walk so far (the first call
  // starts the walk's clock).
  void listed(std::size_t listed);

  // Target `number` of `total` is being searched (the first call ends the
  // walk's line, keeping its last count, and starts the scan's clock).
  void file(std::size_t number, std::size_t total);

  // Draws the last state and ends the line, so that whatever is printed
  // next starts on a line of its own. Does nothing when no line is open;
  // the next call starts a new line.
  void finish();

  // The text drawn for the walk and for the scan, before it is cut to the
  // terminal's width.
  static std::string walk_text(std::size_t listed, double elapsed);
  static std::string scan_text(std::size_t number, std::size_t total, double elapsed);

 private:
  enum class stage { none, walk, scan };

  void draw(double now);
  void open(stage s, double now);

  setup setup_;
  stage stage_ = stage::none;
  double started_ = 0;
  double drawn_at_ = 0;
  bool drawn_ = false;  // whether the latest state is on the screen
  std::size_t count_ = 0;
  std::size_t total_ = 0;
  std::size_t shown_size_ = 0;  // length of the text on the screen
};

}  // namespace progress
