// A search folder of corpus files, one folder a file so that the walk's
// order is fixed, and a report folder, for the end-to-end tests of the
// document readers.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "support.h"

namespace support {

struct document_tree {
  support::scratch dir;
  std::string s = dir / "search";
  std::string o = dir / "out";
  // Copies each of `names` from the folder `corpus` into a folder of its
  // own under the search folder.
  document_tree(const std::string& corpus, std::initializer_list<const char*> names) {
    std::filesystem::create_directories(o);
    int n = 0;
    for (const char* name : names) {
      std::string folder = s + support::separator + "d" + std::to_string(n++);
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(corpus + "/" + name, folder + support::separator + name);
    }
  }
  std::string run_file(const std::string& name) const {
    return support::read_file(o + support::separator + name);
  }
  support::result run() const {
    return support::run_kivrane({"-p", s, "-o", o, "-t", "csv", "-a"}, dir.path);
  }
};

}  // namespace support
