#include "ui/terminal_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace progress {
namespace {

// At most ten redraws a second.
constexpr double redraw_interval = 0.1;

// The width assumed when the terminal does not tell its own.
constexpr std::size_t default_columns = 80;

// `seconds` as m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds) {
  long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
  long long h = whole / 3600;
  long long m = whole / 60 % 60;
  long long s = whole % 60;
  std::string out;
  if (h > 0)
    out = std::to_string(h) + ":" + (m < 10 ? "0" : "");
  out += std::to_string(m) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
  return out;
}

// Files a second, whole.
std::string rate_text(std::size_t count, double elapsed) {
  return std::to_string(
             static_cast<long long>(std::llround(static_cast<double>(count) / elapsed))) +
         " files/s";
}

}  // namespace

terminal_line::terminal_line(setup s) : setup_(std::move(s)) {}

std::string terminal_line::walk_text(std::size_t listed, double elapsed) {
  std::string out =
      "Building file list... please wait. " + std::to_string(listed) + " files listed";
  if (elapsed > 0)
    out += ", " + rate_text(listed, elapsed);
  out += ", " + clock_text(elapsed) + " elapsed";
  return out;
}

std::string terminal_line::scan_text(std::size_t number, std::size_t total, double elapsed) {
  std::string out = "Searching file " + std::to_string(number) + " of " + std::to_string(total);
  // The share in tenths of a percent, rounded down so that 100% means done.
  std::size_t tenths = total > 0 ? static_cast<std::size_t>(static_cast<double>(number) * 1000.0 /
                                                            static_cast<double>(total))
                                 : 1000;
  out += "  " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
  if (elapsed > 0 && number > 0) {
    out += "  " + rate_text(number, elapsed);
    out += "  " + clock_text(elapsed) + " elapsed";
    double left = static_cast<double>(total - std::min(number, total)) * elapsed /
                  static_cast<double>(number);
    out += "  " + clock_text(left) + " left";
  } else {
    out += "  " + clock_text(elapsed) + " elapsed";
  }
  return out;
}

void terminal_line::open(stage s, double now) {
  if (stage_ == s)
    return;
  finish();
  stage_ = s;
  started_ = now;
  drawn_at_ = now - 2 * redraw_interval;
  drawn_ = false;
  shown_size_ = 0;
}

void terminal_line::listed(std::size_t listed) {
  double now = setup_.seconds();
  open(stage::walk, now);
  count_ = listed;
  drawn_ = false;
  if (now - drawn_at_ >= redraw_interval)
    draw(now);
}

void terminal_line::file(std::size_t number, std::size_t total) {
  double now = setup_.seconds();
  open(stage::scan, now);
  count_ = number;
  total_ = total;
  drawn_ = false;
  if (now - drawn_at_ >= redraw_interval)
    draw(now);
}

void terminal_line::finish() {
  if (stage_ == stage::none)
    return;
  if (!drawn_)
    draw(setup_.seconds());
  setup_.write("\n");
  stage_ = stage::none;
}

void terminal_line::draw(double now) {
  double elapsed = now - started_;
  std::string text =
      stage_ == stage::walk ? walk_text(count_, elapsed) : scan_text(count_, total_, elapsed);
  // The last column stays empty: a terminal that wraps on writing it would
  // push the line down.
  std::size_t columns = setup_.columns();
  if (columns == 0)
    columns = default_columns;
  if (text.size() > columns - 1)
    text.resize(columns - 1);
  std::size_t size = text.size();
  // Spaces over what is left of a longer earlier text, within the width.
  std::size_t clear_to = std::min(shown_size_, columns - 1);
  if (clear_to > size)
    text.append(clear_to - size, ' ');
  setup_.write("\r" + text);
  shown_size_ = size;
  drawn_at_ = now;
  drawn_ = true;
}

}  // namespace progress
