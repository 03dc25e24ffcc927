#include <string>
#include <string_view>

#include "base/item_line.h"
#include "scan/formats/read.h"
#include "scan/matcher.h"
#include "scan/scan_internal.h"

namespace scan::detail {

namespace {

// Searches each piece the readers hand on as a text of its own, and logs
// each part they cannot read.
struct scan_sink : formats::sink {
  scan_state& state;
  const std::string& path;

  scan_sink(scan_state& s, const std::string& p) : state(s), path(p) {}

  void piece(std::string_view, std::string_view text) override {
    state.matches.clear();
    matcher::find(state.search, text, state.matches);
    validate_matches(state, text, path);
  }

  void problem(std::string_view part, std::string_view why) override {
    std::string description = part.empty() ? "Document" : "Part '" + std::string(part) + "'";
    description += " ";
    description += why;
    description += ": '" + path + "'";
    state.out.exceptions += lines::item_line({lines::text("hunt"), lines::error(description),
                                              lines::text(path), lines::text("document")});
  }
};

}  // namespace

void search_documents(scan_state& state, std::string_view bytes, const std::string& path) {
  scan_sink sink(state, path);
  formats::nest n;
  n.on = state.formats;
  n.out = &sink;
  n.member_limit = state.member_limit;
  n.budget_limit = 10 * state.member_limit;
  state.from_reader = true;
  try {
    formats::read_target(n, bytes);
  } catch (...) {
    state.from_reader = false;
    throw;
  }
  state.from_reader = false;
}

}  // namespace scan::detail
