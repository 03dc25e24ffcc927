#include "user.h"

#include <iostream>

namespace user {

void wait(const std::string&) {}
int search_for(const std::string&) { return 2; }
std::string report_type(const std::string&) { return "html"; }
std::string input_folder(const std::string&) { return "."; }
std::string output_folder(const std::string&) { return "."; }
void proceed(const std::string&, const std::string&) {}
void end(const std::string&, const std::string&, const std::string&) {}
std::string start_notice() { return ""; }
std::string step5_question(const std::string&) { return ""; }
std::string closing_notice(const std::string&, const std::string&) { return ""; }

}  // namespace user
