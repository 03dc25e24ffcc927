// kivrane-merge: turns the fetched run folders of many Kivrane runs into
// one fleet report.
#include <iostream>
#include <string>
#include <vector>

#include "base/stop.h"
#include "merge/merge_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    merge::request r = merge::parse(args);
    if (r.help) {
      std::cout << merge::usage();
      return 0;
    }
    std::cout << merge::merge_fleet(r) << std::endl;
    return 0;
  } catch (const run_end& end) {
    std::cerr << end.message;
    if (!end.message.empty() && end.message.back() != '\n')
      std::cerr << '\n';
    return end.status;
  }
}
