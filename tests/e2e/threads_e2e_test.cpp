// The built program with 1, 2 and 16 threads on generated trees: findings
// in many files, numbers on the skip list, unreadable files and folders,
// vanished link targets, archives whole and damaged, passed-over files and
// odd names. Every run file (the scan's timestamp aside), standard output,
// standard error and the status must be the same for every thread count.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hostile/fixtures.h"
#include "hostile/runner.h"
#include "hostile/zips.h"
#include "report/run_files.h"
#include "support.h"
#include "walk/block_store.h"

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

// Runs the program on tree `t` with 1, 2 and 16 threads, for reports of
// `type`.
std::vector<run_result> runs_of(const hostile::tree& t, const std::string& type) {
  std::vector<run_result> runs;
  for (int threads : {1, 2, 16}) {
    support::write_file(t.cwd + "/threads.txt", std::to_string(threads) + "\n");
    hostile::outcome r = hostile::run({"-p", t.search, "-o", t.reports, "-t", type, "-a"}, t.cwd);
    run_result got{r.status, r.out, r.err, {}};
    for (const std::string& name :
         {std::string(report::exceptions_log_name), std::string(report::skip_log_name),
          std::string(report::details_name), "Vantrel." + type}) {
      got.files.push_back(without_time(t.run_file(name)));
    }
    runs.push_back(std::move(got));
  }
  return runs;
}

// Every run of `runs` is the first, byte for byte.
void expect_same(const std::vector<run_result>& runs, const std::string& label) {
  const run_result& one = runs.front();
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const std::string run = label + ", run " + std::to_string(i);
    EXPECT_EQ(runs[i].status, one.status) << run;
    EXPECT_EQ(runs[i].out, one.out) << run;
    EXPECT_EQ(runs[i].err, one.err) << run;
    for (std::size_t f = 0; f < one.files.size(); ++f)
      EXPECT_EQ(runs[i].files[f], one.files[f]) << run << ", run file " << f;
  }
}

TEST(Threads, EveryCountGivesTheOneThreadRun) {
  for (unsigned seed : {1u, 2u}) {
    for (const char* type : {"csv", "html"}) {
      hostile::tree t;
      make_tree(t.search, seed, 400);
      support::write_file(t.cwd + "/skip_numbers.txt", "123456789\n4111111111111111\n");
      const std::vector<run_result> runs = runs_of(t, type);
      const run_result& one = runs.front();
      ASSERT_EQ(one.status, 0) << one.err;
      ASSERT_NE(one.files[2], "") << "no findings in the tree of seed " << seed;
      ASSERT_NE(one.files[0], "") << "no errors in the tree of seed " << seed;
      expect_same(runs, "seed " + std::to_string(seed) + ", " + type);
    }
  }
}

// Files large enough to be searched in pieces by several threads: numbers
// and long runs of digits and separators at and across the pieces' edges
// (every 4 MiB is one whatever the piece size), after letters and after
// punctuation, and large files that
// the first piece alone decides on: an archive, a program, a file that
// only looks like an archive.
TEST(Threads, LargeFilesSearchedInPiecesGiveTheOneThreadRun) {
  constexpr std::size_t piece = std::size_t{4} << 20;
  std::mt19937 random(7);
  auto filler = [&](std::size_t size) {
    std::string text;
    while (text.size() < size) {
      text += random() % 4 == 0 ? numbers[random() % numbers.size()] : "words, more words";
      text += random() % 6 == 0 ? "\n" : " ";
    }
    text.resize(size);
    return text;
  };
  std::string text = filler(3 * piece + 1000);
  // What sits at each edge: a number across it, one ending right before
  // it, a number after a letter, runs of digits and of separators longer
  // than a read block across it.
  const std::vector<std::pair<std::ptrdiff_t, std::string>> at_edges = {
      {-6, " 4111 1111 1111 1111 "},
      {-12, " 078-05-1120."},
      {-1, "x4222222222222 "},
      {-3, "a 219099999 "},
      {-9, ".-  -  5177 7777 7777 7771 "},
  };
  for (std::size_t k = 1; k <= 3; ++k) {
    const auto& [shift, what] = at_edges[(k - 1) % at_edges.size()];
    text.replace(k * piece + shift, what.size(), what);
  }
  std::string digits_run;
  while (digits_run.size() < 200000)
    digits_run += "4222222222222 - 0 ";
  text.replace(2 * piece - 70000, digits_run.size(), digits_run);
  text.replace(3 * piece - 3, 8, "9 9 9 9 ");

  hostile::tree t;
  support::write_file(t.search + "/large.txt", text);
  support::write_file(t.search + "/edges.log", text.substr(0, 2 * piece) + "\n078-05-1120 end");
  support::write_file(t.search + "/program.bin", "MZ" + text.substr(0, 2 * piece + 10));
  hostile::write_zip(t.search + "/archive.zip", {{"a.txt", text.substr(0, piece + 5), false},
                                                 {"b.txt", text.substr(piece, piece + 7), false},
                                                 {"c.txt", text.substr(2 * piece), false}});
  // Digits, spaces and hyphens only, as a digit-dense log without line
  // ends: no byte ends the one run the file is, so its pieces meet inside
  // the run.
  std::string dense;
  while (dense.size() < 3 * piece + 1000) {
    for (std::size_t d = 1 + random() % 19; d > 0; --d)
      dense += static_cast<char>('0' + random() % 10);
    static const char* const joints[] = {" ", "-", "  ", " - ", "--"};
    dense += joints[random() % std::size(joints)];
  }
  support::write_file(t.search + "/dense.log", dense);
  // An end record at the end of plain text, pointing at a directory that
  // is not there.
  support::write_file(t.search + "/not_zip.txt",
                      text.substr(0, 2 * piece + 99) +
                          std::string("PK\5\6\0\0\0\0\1\0\1\0\56\0\0\0\0\0\0\0\0\0", 22));
  for (const char* type : {"csv", "html"}) {
    const std::vector<run_result> runs = runs_of(t, type);
    const run_result& one = runs.front();
    ASSERT_EQ(one.status, 0) << one.err;
    for (const char* name : {"large.txt", "edges.log", "archive.zip", "not_zip.txt", "dense.log"})
      EXPECT_NE(one.files[2].find(name), std::string::npos) << name << " has no findings";
    EXPECT_EQ(one.files[2].find("program.bin"), std::string::npos);
    expect_same(runs, type);
  }
}

// A run killed with SIGKILL while it holds its target list leaves nothing
// in the report folder but the run files: the list's scratch file has no
// name. Where the build keeps small lists in memory (the default budget)
// the run has no scratch file to leave; a build with a low
// KIVRANE_LIST_MEMORY must have one open.
TEST(Threads, KilledRunLeavesNoScratchFile) {
  hostile::tree t;
  make_tree(t.search, 3, 200);
  // In a folder of the run's user, who marks the pause reached there.
  const std::string folder = t.scratch / "pause";
  ::mkdir(folder.c_str(), 0755);
  hostile::writable_for_run(folder);
  const std::string pause = folder + "/pause";
  support::write_file(pause, "");
  hostile::child run = hostile::start(
      {"-p", t.search, "-o", t.reports, "-t", "csv", "-a"}, t.cwd, hostile::runner::unprivileged,
      {{"KIVRANE_PAUSE_AT", "target_committed"}, {"KIVRANE_PAUSE_FILE", pause}},
      hostile::paused_binary());
  for (int i = 0; i < 6000 && !fs::exists(pause + ".reached"); ++i)
    ::usleep(10000);
  ASSERT_TRUE(fs::exists(pause + ".reached"));
  std::vector<std::string> open_files;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(run.pid) + "/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.rfind(t.reports + "/", 0) == 0)
      open_files.push_back(target);
  }
  ::kill(run.pid, SIGKILL);
  EXPECT_EQ(hostile::finish(run, 60).status, 128 + SIGKILL);
  const bool scratch_open = std::any_of(open_files.begin(), open_files.end(), [](auto& f) {
    return f.find(" (deleted)") != std::string::npos;
  });
  EXPECT_EQ(scratch_open, walk::default_list_memory < (std::size_t{1} << 20))
      << ::testing::PrintToString(open_files);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(t.reports))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{std::string(report::exceptions_log_name),
                                            std::string(report::skip_log_name), "Vantrel.csv",
                                            std::string(report::details_name)}));
}

// Archives large enough for their members to be shared out by several
// threads, each member searched by the piece of the archive where its data
// begins: many members across the pieces' edges, one that cannot be read
// (a line, and the search goes on), and the ends of an archive in a later
// piece (a member longer than it declares, one beyond the size limit),
// after which nothing more of it is searched.
TEST(Threads, LargeArchivesSharedOutGiveTheOneThreadRun) {
  std::mt19937 random(11);
  auto filler = [&](std::size_t size) {
    std::string text;
    while (text.size() < size) {
      text += random() % 3 == 0 ? numbers[random() % numbers.size()] : "words, more words";
      text += random() % 6 == 0 ? "\n" : " ";
    }
    text.resize(size);
    return text;
  };
  hostile::tree t;
  // 240 members of 48 KiB, most stored, member 120 marked encrypted.
  std::vector<hostile::member> many;
  for (int i = 0; i < 240; ++i)
    many.push_back({"m" + std::to_string(i) + ".txt", filler(48 << 10), i % 8 == 0});
  hostile::write_zip(t.search + "/many.zip", many);
  hostile::set_encrypted(t.search + "/many.zip", 120);
  // Stored members of 3 MiB: the second (in the second piece) holds more
  // than it declares, so the third is never searched.
  const std::string longer = t.search + "/longer.zip";
  hostile::write_zip(longer, {{"a.txt", filler(3 << 20), false},
                              {"b.txt", filler(3 << 20), false},
                              {"c.txt", filler(3 << 20), false}});
  hostile::declare_size(longer, 1, 1 << 20);
  // 9 MiB of text, then a member beyond the size limit (100000000 bytes).
  hostile::write_zip(t.search + "/too_large.zip", {{"a.txt", filler(9 << 20), false}}, 100000001);
  const std::vector<run_result> runs = runs_of(t, "csv");
  const run_result& one = runs.front();
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* name : {"many.zip", "longer.zip", "too_large.zip"})
    EXPECT_NE(one.files[2].find(name), std::string::npos) << name << " has no findings";
  for (const char* line :
       {"many.zip is_zipfile", "longer.zip is_zipfile", "too_large.zip is_zipfile"})
    EXPECT_NE(one.files[0].find(line), std::string::npos) << line << "\n" << one.files[0];
  expect_same(runs, "archives");
}

// An uncompressed PDF drawing each of `pages` as its lines, 30 a page.
std::string pdf_of_pages(const std::vector<std::string>& pages) {
  const std::size_t font = 3 + 2 * pages.size();
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(4 + 2 * i) + " 0 R /Resources << /Font << /F1 " +
                      std::to_string(font) + " 0 R >> >> >>");
    const std::string drawn = "BT /F1 9 Tf 11 TL 50 760 Td\n" + pages[i] + "ET";
    objects.push_back("<< /Length " + std::to_string(drawn.size()) + " >>\nstream\n" + drawn +
                      "\nendstream");
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// PDFs large enough for their pages to be shared out by several threads
// (pieces of 256 KiB with PDFs read): numbers the raw search finds too
// (the content is not compressed), which count once whether the piece
// that reads the page is the first or a later one; numbers the readers
// alone see (drawn in two pieces) and the raw search alone sees (a
// comment of a content stream); one PDF cut short, whose lost
// cross-reference table poppler rebuilds from what is left; a text large
// enough to be shared out beside them.
TEST(Threads, LargePdfsSharedOutGiveTheOneThreadRun) {
  std::mt19937 random(13);
  std::vector<std::string> pages;
  for (int i = 0; i < 900; ++i) {
    std::string page;
    for (int k = 0; k < 30; ++k) {
      switch (random() % 8) {
        case 0:
          page += "(number " + numbers[random() % numbers.size()] + " on the page) '\n";
          break;
        case 1:
          page += "(card 4111 1111) Tj (1111 1111) '\n";
          break;
        case 2:
          page += "% 5177 7777 7777 7771 in a comment\n";
          break;
        default:
          page += "(words and more words on line " + std::to_string(k) + ") '\n";
      }
    }
    pages.push_back(std::move(page));
  }
  const std::string pdf = pdf_of_pages(pages);
  ASSERT_GT(pdf.size(), std::size_t{1} << 20) << "fewer than four pieces";
  hostile::tree t;
  support::write_file(t.search + "/report.pdf", pdf);
  support::write_file(t.search + "/cut_short", pdf.substr(0, pdf.size() * 2 / 3));
  support::write_file(t.search + "/small.pdf", pdf_of_pages({pages[0], pages[1]}));
  std::string text;
  for (const std::string& page : pages)
    text += page;
  support::write_file(t.search + "/pages.txt", text);
  support::write_file(t.cwd + "/formats.txt", "pdf\n");
  const std::vector<run_result> runs = runs_of(t, "csv");
  const run_result& one = runs.front();
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* name : {"report.pdf", "cut_short", "small.pdf", "pages.txt"})
    EXPECT_NE(one.files[2].find(name), std::string::npos) << name << " has no findings";
  expect_same(runs, "pdfs");
}

}  // namespace
