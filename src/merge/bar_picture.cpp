/*
 * Turns a bar chart into one string of inline SVG. bar_svg() first finds the longest bar among
 * those it will draw, derives the scale from it, then writes the rows from top to bottom, each
 * with its label, its parts end to end and its value text. Coordinates pass through number() and
 * the chart's texts through escape::html().
 */
#include "merge/bar_picture.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "base/escape.h"

namespace merge {
namespace {

constexpr double picture_width = 960;
constexpr double label_end = 222;
constexpr double bar_start = 230;
// The longest bar ends at 230 + 480 = 710, which leaves 250 units of the picture's width for the
// value text.
constexpr double bar_room = 480;
constexpr double row_height = 22;
constexpr double bar_height = 14;
// Label bytes drawn at most; longer labels are cut at a character.
constexpr std::size_t label_bytes = 32;

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  std::string out = buffer;
  // Zeros go only as far back as the point, so 480 becomes "480.00", "480." and then "480",
  // keeping its own zero.
  while (out.back() == '0')
    out.pop_back();
  if (out.back() == '.')
    out.pop_back();
  return out;
}

// `label` cut to label_bytes at the start of a UTF-8 character, with an
// ellipsis when cut.
std::string short_label(const std::string& label) {
  if (label.size() <= label_bytes)
    return label;
  std::size_t cut = label_bytes - 1;
  // A byte of the form 10xxxxxx continues a character, so the cut moves back until the first byte
  // dropped starts one.
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
    --cut;
  return label.substr(0, cut) + "\xE2\x80\xA6";
}

long long sum(const bar& b) {
  return std::accumulate(b.parts.begin(), b.parts.end(), 0LL);
}

}  // namespace

std::string bar_svg(const bar_chart& chart) {
  const std::size_t shown = std::min(chart.bars.size(), most_bars);
  long long longest = 0;
  for (std::size_t i = 0; i < shown; ++i)
    longest = std::max(longest, sum(chart.bars[i]));
  // With 240 as the longest sum, a count of 1 is 480 / 240 = 2 units wide; when no bar has a
  // positive sum the scale is 0, which avoids a division by zero.
  const double scale = longest > 0 ? bar_room / static_cast<double>(longest) : 0;
  const double height = static_cast<double>(shown) * row_height + 8;
  std::string out = "<svg class='bars " + escape::html(chart.kind) +
                    "' role='img' xmlns='http://www.w3.org/2000/svg' viewBox='0 0 " +
                    number(picture_width) + " " + number(height) + "' width='100%' height='" +
                    number(height) + "' preserveAspectRatio='xMinYMin meet'>\n";
  out += "<title>" + escape::html(chart.title) + "</title>\n";
  for (std::size_t i = 0; i < shown; ++i) {
    const bar& b = chart.bars[i];
    const double top = 4 + static_cast<double>(i) * row_height;
    const std::string text_y = number(top + bar_height - 2);
    out += "<g class='bar'><text class='label' x='" + number(label_end) + "' y='" + text_y +
           "' text-anchor='end'>" + escape::html(short_label(b.label)) + "</text>";
    double x = bar_start;
    std::string value;
    for (std::size_t p = 0; p < b.parts.size(); ++p) {
      const double width = static_cast<double>(b.parts[p]) * scale;
      out += "<rect class='part" + std::to_string(p) + "' x='" + number(x) + "' y='" + number(top) +
             "' width='" + number(width) + "' height='" + number(bar_height) + "' data-value='" +
             std::to_string(b.parts[p]) + "'/>";
      x += width;
      // Parts 3, 0 and 2 named new, still there and gone read "3 new, 0 still there, 2 gone"; an
      // empty name leaves the bare number.
      if (!value.empty())
        value += ", ";
      value += std::to_string(b.parts[p]);
      if (p < chart.part_names.size() && !chart.part_names[p].empty())
        value += " " + chart.part_names[p];
    }
    out += "<text class='value' x='" + number(x + 6) + "' y='" + text_y + "'>" +
           escape::html(value) + "</text></g>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace merge
