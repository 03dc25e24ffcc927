// The run identity: version number, host name and host address, fixed once
// when the program starts.
#pragma once

#include <string>

#include "config/build_settings.h"

namespace run_identity {

// The version number shown in window titles and reports.
inline constexpr const char* version = build_settings::version;

// The product title "Vantrel " followed by the version number, which window
// titles and the HTML report show.
std::string title();

// Looks up the host's name and address. Called once, first thing in main.
// A failed lookup never fails the run: the error's text stands in.
void look_up();

// The host's name, or the text of the name query's error.
const std::string& host();

// The host's dotted IPv4 address, or the text of the lookup's error.
const std::string& ip();

}  // namespace run_identity
