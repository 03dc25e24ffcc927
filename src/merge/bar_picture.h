// Horizontal bar pictures drawn as inline SVG, for a page that must show
// without a script and without fetching anything.
#pragma once

#include <string>
#include <vector>

namespace merge {

// One bar: its label and the lengths of its parts, drawn end to end.
struct bar {
  std::string label;
  std::vector<long long> parts;
};

struct bar_chart {
  std::string kind;                     // a class of the <svg>, beside "bars"
  std::string title;                    // the picture's accessible name
  std::vector<std::string> part_names;  // one for each part, for the value text
  std::vector<bar> bars;                // drawn in this order
};

// At most this many bars are drawn; the table beside a picture has every
// row.
inline constexpr std::size_t most_bars = 40;

// The <svg> element of `chart`: one row per bar (the first most_bars),
// its label on the left, its parts as rectangles of the classes "part0",
// "part1", ... whose widths are to scale across the picture, each with its
// value in data-value, and the values as text after the bar.
std::string bar_svg(const bar_chart& chart);

}  // namespace merge
