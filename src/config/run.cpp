/*
 * Maps report types and searches to fixed texts; command::check() compares the typed report type
 * with name(), so changing those texts changes the accepted arguments.
 */
#include "config/run.h"

namespace run {

const char* name(report_type type) {
  switch (type) {
    case report_type::web_page:
      return "html";
    case report_type::spreadsheet:
      return "csv";
  }
  return "";
}

const char* label(search what) {
  switch (what) {
    case search::ssns:
      return "SSNs";
    case search::cards:
      return "CCNs";
    case search::both:
      return "SSNs + CCNs";
  }
  return "";
}

}  // namespace run
