/*
 * Turns the argument list into run settings in two steps. parse() splits the words into letter and
 * value pairs, judging them only by the option string, and check() then demands one fixed form and
 * probes both folders. parse() reports failure by returning false, while check() throws a run_end
 * with status 1 that carries the message for the user.
 */
#include "config/command.h"

#include "base/stop.h"
#include "base/text.h"
#include "platform/platform.h"

namespace command {
namespace {

constexpr std::string_view option_letters = "p:P:o:O:t:T:sScCaA";

// 0 for a letter not in the option string, 1 for a flag, 2 for a letter
// that takes a value.
int arity(char letter) {
  auto at = option_letters.find(letter);
  // The colon needs its own test: it is found in the option string as the marker of a value, so
  // "-:" would otherwise pass as a flag.
  if (letter == ':' || at == std::string_view::npos)
    return 0;
  // 'p' at index 0 is followed by ':' and gives 2; 's' is followed by 'S' and gives 1. The bound
  // test covers the final 'A', which has nothing after it.
  return at + 1 < option_letters.size() && option_letters[at + 1] == ':' ? 2 : 1;
}

run_end refuse(std::string message) {
  return run_end{1, std::move(message)};
}

}  // namespace

bool parse(const std::vector<std::string>& args, std::vector<option>* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--")
      break;
    if (arg.size() < 2 || arg[0] != '-')
      break;
    // One word may carry several letters: "-sc" adds two flags, and "-thtml" adds 't' with the
    // value "html".
    for (std::size_t at = 1; at < arg.size(); ++at) {
      char letter = arg[at];
      int kind = arity(letter);
      if (kind == 0)
        return false;
      if (kind == 1) {
        options->push_back({letter, ""});
        continue;
      }
      if (at + 1 < arg.size()) {
        options->push_back({letter, arg.substr(at + 1)});
      } else if (i + 1 < args.size()) {
        // The following word is taken whatever it looks like, so "-p -o" gives 'p' the value "-o";
        // the increment keeps it from being parsed again.
        options->push_back({letter, args[++i]});
      } else {
        return false;
      }
      break;
    }
  }
  return true;
}

std::string usage() {
  return "\n\nProper usage on Linux, Unix and Macs:\n"
         "NoGUI: kivrane -p /search/folder -o /output/folder -t html -a\n"
         "GUI: kivrane\n"
         "\n"
         "Proper usage on Windows:\n"
         "NoGUI: Kivrane.exe -p c:/search/folder -o c:/output/folder -t html -a\n"
         "GUI: Kivrane.exe\n"
         "\n"
         "Notes:\n"
         "-p The folder to search.\n"
         "-o The folder to write reports to.\n"
         "-t may be html or csv\n"
         "-a may be replaced by -s (search for SSNs only) or -c (search for CCNs only)";
}

run::settings check(const std::vector<option>& options) {
  auto is = [&](std::size_t i, std::string_view letters) {
    return letters.find(options[i].letter) != std::string_view::npos;
  };
  // The count is tested first, because the is() calls after it index options 0 to 3 without a
  // bound check.
  if (options.size() != 4 || !is(0, "pP") || !is(1, "oO") || !is(2, "tT") || !is(3, "sScCaA")) {
    throw refuse(usage());
  }
  run::settings out{.mode = run::mode::command_line,
                    .search_path = std::string(text::trim(options[0].value)),
                    .path_to_results = {},
                    .report_type = run::report_type::web_page,
                    .search = run::search::both};
  if (!platform::is_folder(out.search_path))
    throw refuse("'" + out.search_path + "' is not a valid path.");
  if (!platform::can_read(out.search_path))
    throw refuse("You cannot read '" + out.search_path + "'");
  out.path_to_results = std::string(text::trim(options[1].value));
  if (!platform::is_folder(out.path_to_results)) {
    throw refuse("'" + out.path_to_results + "' is not a valid path.");
  }
  if (!platform::can_write(out.path_to_results)) {
    throw refuse("You cannot write to '" + out.path_to_results + "'");
  }
  // Lower-casing lets "HTML" match the names in run::name(); the refusal below still quotes the
  // value as typed.
  const std::string type = text::lower(options[2].value);
  if (type == run::name(run::report_type::web_page)) {
    out.report_type = run::report_type::web_page;
  } else if (type == run::name(run::report_type::spreadsheet)) {
    out.report_type = run::report_type::spreadsheet;
  } else {
    throw refuse("-t may only be 'html' or 'cvs' you entered '" + options[2].value + "'");
  }
  switch (options[3].letter) {
    case 's':
    case 'S':
      out.search = run::search::ssns;
      break;
    case 'c':
    case 'C':
      out.search = run::search::cards;
      break;
    // Only 'a' and 'A' arrive here, since the form test above admits no other letters.
    default:
      out.search = run::search::both;
      break;
  }
  return out;
}

}  // namespace command
