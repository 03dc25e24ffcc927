// The built program with 1, 2 and 16 threads on generated trees: findings
// in many files, numbers on the skip list, unreadable files and folders,
// vanished link targets, archives whole and damaged, passed-over files and
// odd names. Every run file (the scan's timestamp aside), standard output,
// standard error and the status must be the same for every thread count.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "create.h"
#include "hostile/fixtures.h"
#include "hostile/runner.h"
#include "hostile/zips.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// Valid and invalid numbers, and one on the skip list, in the forms the
// search pattern finds.
const std::vector<std::string> numbers = {
    "078-05-1120",           "219 09 9999",         "219099999",   "4222222222222",
    "4111111111111111",      "5177 7777 7777 7771", "000-12-3456", "4222222222223",
    "123-45-6789 (skipped)", "665-12-3456",
};

// Names the walk and the reports must carry through unchanged.
const std::vector<std::string> odd_names = {
    "plain.txt", "with space.doc",  "semi;colon.csv", "comma,name", "-dash",   "tab\there",
    "line\nend", "caf\xc3\xa9.txt", "\xff\xfe raw",   "quote'\"",   "#hash?%", "UPPER.TXT",
};

// Fills `folder` with a reproducible tree of about `files` files.
void make_tree(const std::string& folder, unsigned seed, int files) {
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<std::string> folders = {folder};
  for (int i = 0; i < files; ++i) {
    if (pick(8) == 0) {
      std::string sub = folders[pick(folders.size())] + "/d" + std::to_string(i);
      if (pick(4) == 0)
        sub += " " + odd_names[pick(odd_names.size())];
      fs::create_directories(sub);
      folders.push_back(sub);
    }
    const std::string at = folders[pick(folders.size())];
    const std::string name = std::to_string(i) + "_" + odd_names[pick(odd_names.size())];
    const std::string path = at + "/" + name;
    std::string text;
    for (std::size_t n = 20 + pick(200); n > 0; --n) {
      text += pick(3) == 0 ? numbers[pick(numbers.size())] : "words and more words";
      text += pick(5) == 0 ? "\n" : " ";
    }
    switch (pick(16)) {
      case 0:  // an archive with findings, and a folder entry
        hostile::write_zip(path + ".zip",
                           {{"inner/", ""}, {"a.txt", text}, {"b.txt", text + text}});
        break;
      case 1:  // a damaged archive: its second member's data spoiled
        hostile::write_zip(path + ".zip", {{"a.txt", text}, {"b.txt", text}});
        hostile::spoil_data(path + ".zip", 1);
        break;
      case 2:  // unreadable to the run's user
        support::write_file(path, text);
        ::chmod(path.c_str(), 0);
        break;
      case 3:  // a link whose target has gone
        fs::create_symlink(at + "/gone" + std::to_string(i), path);
        break;
      case 4:  // too small, and passed over by its signature
        support::write_file(path, "tiny");
        support::write_file(path + ".bin", "MZ" + text);
        break;
      case 5:  // many blocks, findings across their edges
        for (int k = 0; k < 12; ++k)
          text += text;
        support::write_file(path, text.substr(0, 300000));
        break;
      case 6:  // a folder that cannot be listed
        fs::create_directories(path);
        support::write_file(path + "/hidden.txt", text);
        ::chmod(path.c_str(), 0);
        break;
      default:
        support::write_file(path, text);
    }
  }
}

// `text` with the scan's timestamp, such as Fri_Dec_18_2026_06_18_11_PM,
// replaced by "TIME". Told by its shape: std::regex draws false warnings
// from GCC's sanitizer builds.
std::string without_time(const std::string& text) {
  static const std::string shape = "Aaa_Aaa_00_0000_00_00_00_PM";
  auto fits = [&text](std::size_t at) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const char c = text[at + i];
      const bool upper = c >= 'A' && c <= 'Z';
      const bool ok = i == shape.size() - 2 ? c == 'A' || c == 'P'
                      : shape[i] == 'A'     ? upper
                      : shape[i] == 'a'     ? c >= 'a' && c <= 'z'
                      : shape[i] == '0'     ? c >= '0' && c <= '9'
                                            : c == shape[i];
      if (!ok)
        return false;
    }
    return true;
  };
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (at + shape.size() <= text.size() && fits(at)) {
      out += "TIME";
      at += shape.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

struct run_result {
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> files;
};

TEST(Threads, EveryCountGivesTheOneThreadRun) {
  for (unsigned seed : {1u, 2u}) {
    for (const char* type : {"csv", "html"}) {
      hostile::tree t;
      make_tree(t.search, seed, 400);
      support::write_file(t.cwd + "/skip_numbers.txt", "123456789\n4111111111111111\n");
      std::vector<run_result> runs;
      for (int threads : {1, 2, 16}) {
        support::write_file(t.cwd + "/threads.txt", std::to_string(threads) + "\n");
        hostile::outcome r =
            hostile::run({"-p", t.search, "-o", t.reports, "-t", type, "-a"}, t.cwd);
        run_result got{r.status, r.out, r.err, {}};
        for (const std::string& name :
             {std::string(create::exceptions_log_name), std::string(create::skip_log_name),
              std::string(create::details_name), "Vantrel." + std::string(type)}) {
          got.files.push_back(without_time(t.run_file(name)));
        }
        runs.push_back(std::move(got));
      }
      const run_result& one = runs.front();
      ASSERT_EQ(one.status, 0) << one.err;
      ASSERT_NE(one.files[2], "") << "no findings in the tree of seed " << seed;
      ASSERT_NE(one.files[0], "") << "no errors in the tree of seed " << seed;
      for (std::size_t i = 1; i < runs.size(); ++i) {
        const std::string label =
            "seed " + std::to_string(seed) + ", " + type + ", run " + std::to_string(i);
        EXPECT_EQ(runs[i].status, one.status) << label;
        EXPECT_EQ(runs[i].out, one.out) << label;
        EXPECT_EQ(runs[i].err, one.err) << label;
        for (std::size_t f = 0; f < one.files.size(); ++f)
          EXPECT_EQ(runs[i].files[f], one.files[f]) << label << ", run file " << f;
      }
    }
  }
}

}  // namespace
