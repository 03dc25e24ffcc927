// The scan in process: the card check, masking, the header check, the
// archive test, validation into the run files, and go() over fixture files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/stop.h"
#include "report/run_file_sink.h"
#include "report/run_files.h"
#include "scan/block_search.h"
#include "scan/checks.h"
#include "scan/matcher.h"
#include "scan/scan.h"
#include "scan/scan_internal.h"
#include "scan/tables.h"
#include "scan_fixture.h"
#include "support.h"
#include "ui/progress_views.h"

namespace {

using scan::detail::header_kind;

// Asks both card checks, valid_ccn and the scan's own table of four-digit
// beginnings built from the same card table, and expects them to agree.
struct card_checks {
  // The area table stays empty, so this state can judge cards but has no area an SSN could match.
  explicit card_checks(numbers::card_table table)
      : tables{.areas = {}, .cards = std::move(table)} {}
  // Members are initialised in the order they are declared, and the initialiser of state is given
  // tables and skipped, so both must stay above it.
  numbers::tables tables;
  std::vector<std::string> skipped = {};
  // The null sink means nothing can be handed on from this state: it exists to be asked about
  // single numbers, never to run a search.
  scan::detail::scan_state state =
      scan::detail::start_scan(tables, skipped, run::search::both, nullptr, 0);

  void expect(const std::string& ccn, bool valid) const {
    EXPECT_EQ(scan::valid_ccn(tables.cards, ccn), valid) << ccn;
    EXPECT_EQ(scan::detail::valid_card(state, ccn), valid) << ccn << " in the scan";
  }
};

// The checksum doubles each second digit from the right, takes 9 off a result above 9, and wants a
// sum divisible by 10. 4111111111111111 gives 8 for the doubled 4, 14 for seven doubled ones and 8
// for the rest, 30 in all. 4222222222222 gives 24 for six doubled twos and 16 for the rest, 40 in
// all.
TEST(CardCheck, AcceptTableAndRejectList) {
  const card_checks check(numbers::make_card_table());
  const char* accepted[] = {
      "4111111111111111",                      // Visa, 16 digits
      "4222222222222",                         // Visa, 13: only the odd positions doubled pass
      "4777777777771",    "4999999999999996",  // doubled 9 counts 9
      "4555555555555550",                      // doubled 5 counts 1
      "347777777777777",  "377777777777770",  "378282246310005",  "30077777777774",
      "30177777777772",   "30277777777770",   "30377777777778",   "30477777777776",
      "30577777777773",   "36777777777773",   "38577777777775",   "180077777777772",
      "213177777777771",  "3577777777777772", "5177777777777771", "5277777777777770",
      "5377777777777779", "5477777777777778", "5577777777777777", "6011777777777779",
      "6577777777777775",
  };
  for (const char* ccn : accepted)
    check.expect(ccn, true);
  // The first six numbers pass the checksum, so length or beginning alone must turn them away:
  // 477777777777779 sums to 90 but has 15 digits. A new row should likewise break one rule at a
  // time, or it no longer shows which rule refused it.
  const char* refused[] = {
      "477777777777779",      // "4" allows 13 and 16 digits only
      "3477777777777773",     // Amex is 15 digits
      "30677777777771",       // no prefix of it is a key
      "601177777777771",      // Discover is 16 digits
      "5677777777777776",     // no prefix of it is a key
      "301777777777771",      // Diners CB is 14 digits
      "4111111111111112",     // checksum fails
      "4222222222223",        // checksum fails
      "0000000000000",        // checksum passes, no prefix
      "4111 1111 1111 1111",  // not cleaned
  };
  for (const char* ccn : refused)
    check.expect(ccn, false);
  // One changed digit always breaks the checksum.
  for (const char* ccn : accepted) {
    // Works for doubled positions too: doubling maps the ten digits to ten different values (0 2 4
    // 6 8 1 3 5 7 9), so a different digit gives a different sum modulo 10.
    for (std::size_t i = 0; ccn[i] != '\0'; ++i) {
      std::string changed = ccn;
      // Adding 3 modulo 10 never gives the same digit back. The last 1 of 4111111111111111 becomes
      // 4, and the sum goes from 30 to 33.
      changed[i] = static_cast<char>('0' + (changed[i] - '0' + 3) % 10);
      check.expect(changed, false);
    }
  }
}

TEST(CardCheck, FirstKeyFoundDecides) {
  // A table where a shorter key begins a longer one: the shorter decides.
  const card_checks check({{"4", {{13, 16}, "Visa"}}, {"41", {{15}, "Other"}}});
  // This number passes the checksum (14 + 16 = 30) and has the 15 digits that "41" allows. It is
  // refused because "4" is found first and allows 13 or 16; the search does not go on to the
  // longer key.
  check.expect("411111111111116", false);
  check.expect("4111111111111111", true);
}

// A card keeps its first six and last four digits, any other number its last four. Separators are
// copied and not counted as digits, so the result is as long as the match.
TEST(Mask, ShowsOnlyTheAllowedDigits) {
  struct row {
    const char* matched;
    bool card;
    const char* shown;
  };
  // In the fifth row the first six digits are 4111 and the 11 after the dashes; the next six
  // become stars wherever separators fall between them, and the last 1111 stays.
  const row rows[] = {
      {"4111 1111 1111 1111 ", true, "4111 11** **** 1111 "},
      {"4111111111111111", true, "411111******1111"},
      {"4222222222222", true, "422222***2222"},
      {"378282246310005-", true, "378282*****0005-"},
      {"4111 -- 1111-1111 1111", true, "4111 -- 11**-**** 1111"},
      {"123-45-6789", false, "***-**-6789"},
      {"123 45 6789", false, "*** ** 6789"},
      {"123456789", false, "*****6789"},
  };
  for (const row& r : rows)
    EXPECT_EQ(scan::mask(r.matched, r.card), r.shown) << r.matched;
}

TEST(HeaderCheck, SignaturesAndShortHeaders) {
  struct row {
    std::string header;
    header_kind kind;
  };
  // A header is too short while it is still the beginning of some signature, so "ttc" cannot be
  // decided but "x" is plain after one byte. Headers with a leading zero byte are given an
  // explicit length, as a plain literal would end there. "\x7f" stands apart from "ELF" because E
  // would be read as another hex digit.
  const row rows[] = {
      {"", header_kind::too_short},
      {std::string("\0", 1), header_kind::too_short},
      {std::string("\0\1\0\0", 4), header_kind::too_short},
      {std::string("\0\1\0\0\0", 5), header_kind::signature},
      {std::string("\0\1\0\0\0\7\7", 7), header_kind::signature},
      {std::string("\0\1\0\0\1\7\7", 7), header_kind::plain},
      {std::string("\0\2", 2), header_kind::plain},
      {"t", header_kind::too_short},
      {"ttc", header_kind::too_short},
      {"ttcf", header_kind::signature},
      {"ttcfabc", header_kind::signature},
      {"ttcxabc", header_kind::plain},
      {"M", header_kind::too_short},
      {"MZ", header_kind::signature},
      {"MZ\x90\0\3\0\0", header_kind::signature},
      {"Mz12345", header_kind::plain},
      {"x", header_kind::plain},
      {"%PDF-1.", header_kind::plain},
      {"\x7f"
       "ELF\2\1\1",
       header_kind::plain},
  };
  for (const row& r : rows) {
    // PrintToString escapes the unprintable bytes, so a failing row can be told from the others.
    EXPECT_EQ(scan::detail::check_header(r.header), r.kind) << testing::PrintToString(r.header);
  }
}

TEST(ArchiveTest, EndRecordInTheTail) {
  // The shortest end record is 22 bytes, the four of the signature and 18 more. The last two of
  // those hold the length of the archive comment, here zero.
  const std::string record = std::string("PK\5\6", 4) + std::string(18, '\0');
  struct row {
    std::string tail;
    bool archive;
  };
  // The last signature in the tail decides, and at least 22 bytes must follow from its start. So a
  // full record followed by a second signature and "short" (9 bytes) is refused. The comment
  // length is not compared with what follows: "a comment" after a record that declares none is
  // still accepted.
  const row rows[] = {
      {"", false},
      {record, true},
      {"text before " + record, true},
      {record + "a comment", true},
      {"text " + record.substr(0, 21), false},
      {std::string("PK\5\6", 4) + "..." + record, true},
      {record + std::string("PK\5\6", 4) + "short", false},
      {std::string("PK\5\7", 4) + std::string(30, ' '), false},
      {std::string("\5\6", 2) + std::string(30, ' '), false},
      {std::string(100, '\5'), false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(scan::detail::has_end_record(r.tail), r.archive) << testing::PrintToString(r.tail);
  }
}

// ---- Validation into the run files ----

struct validation {
  // The members below build on one another: files needs dir, sink needs files, and state needs
  // tables, skipped and sink. Their order of declaration is their order of construction, so moving
  // one up would hand out an object not yet built.
  support::scratch dir;
  numbers::tables tables = {.areas = *numbers::parse_areas(support::standard_areas()),
                            .cards = numbers::make_card_table()};
  // The default list holds one SSN and one card, both without separators, the form in which
  // matches are compared with it.
  explicit validation(std::vector<std::string> listed = {"123456789", "4111111111111111"})
      : skipped(std::move(listed)) {}
  std::vector<std::string> skipped;
  report::run_files files = report::make_run_files(dir.path, run::report_type::spreadsheet);
  report::run_file_sink sink{files};
  scan::detail::scan_state state =
      scan::detail::start_scan(tables, skipped, run::search::both, &sink, 100000000);

  // Results gather in state.out, so several batches may be checked for one target before it is
  // committed. The batch holds views, whose text must last through the call.
  void check(std::vector<std::string_view> batch, const std::string& path) {
    scan::detail::validate(state, batch, path);
  }
  // Writes out what the target `path` gave, as the next target number,
  // and what the run files gather.
  void commit(const std::string& path) {
    // Target numbers count up from 0 in the order of the commits; these are the numbers that
    // suspect() gives back. Ending the scan after each commit puts the lines in the run files,
    // where file() can read them, and a later commit adds to them.
    scan::detail::commit(state, state.out, committed++, path);
    scan::detail::end_scan(state);
  }
  // The suspect list as (target number, count) pairs.
  std::vector<std::pair<std::size_t, std::uint64_t>> suspect() const {
    // Pairs of plain numbers can be compared and printed by EXPECT_EQ without any operator on
    // scan::suspect.
    std::vector<std::pair<std::size_t, std::uint64_t>> each;
    for (const scan::suspect& s : state.suspect.entries)
      each.emplace_back(s.target, s.count);
    return each;
  }
  std::size_t committed = 0;
  std::string file(const char* name) { return support::read_file(dir / name); }
};

TEST(Validate, ListedNumberGivesASkipLogLineEachTime) {
  validation v;
  v.check({"123-45-6789", "123 45 6789"}, "/d/p");
  v.check({"123456789"}, "/d/p");
  v.commit("/d/p");
  v.check({"4111 1111 1111 1111 "}, "/d/p\t");
  v.commit("/d/p\t");
  // The log shows the digits without separators, however they were written in the text. The last
  // line has no space after its path, because that path ends in a tab.
  EXPECT_EQ(v.file(".Vantrel_skip.txt"),
            "/d/p 123456789 \tSkipped Number\n"
            "/d/p 123456789 \tSkipped Number\n"
            "/d/p 123456789 \tSkipped Number\n"
            "/d/p\t4111111111111111 \tSkipped Number\n");
  EXPECT_EQ(v.file("Vantrel.txt"), "");
  // A listed number is neither reported nor counted, though 4111111111111111 would pass the card
  // check.
  EXPECT_TRUE(v.suspect().empty());
}

TEST(Validate, OneHeadingPerTargetWithMaskedNumbersInOrder) {
  validation v;
  // A (an SSN) and B (a card with its trailing space) in P, A again in P
  // from a later batch, then C in Q.
  v.check({"078-05-1120", "078-05-0000", "4222222222222 "}, "/d/P");
  v.check({"078051120"}, "/d/P");
  v.commit("/d/P");
  v.check({"5177 7777 7777 7771"}, "/d/Q");
  v.commit("/d/Q");
  // Two batches of /d/P share one heading, since it belongs to the target and not to the batch.
  // The mask follows the text as matched: the same SSN shows its dashes the first time and none
  // the second.
  EXPECT_EQ(v.file("Vantrel.txt"),
            "\n\n/d/P \n***-**-1120\n422222***2222 \n*****1120\n"
            "\n\n/d/Q \n5177 77** **** 7771\n");
  // Target 0 has 2 + 1 = 3 numbers over its two batches, target 1 has one.
  EXPECT_EQ(v.suspect(), (std::vector<std::pair<std::size_t, std::uint64_t>>{{0, 3}, {1, 1}}));
  EXPECT_EQ(v.file(".Vantrel_skip.txt"), "");
}

// The matches of a text are validated as one batch, most of those of a
// digit-dense text turned away by their beginning and length before they
// are cleaned: what is recorded is what validating every one gives. Cards
// the card table takes and refuses, SSNs, listed numbers the card table
// refuses, matches longer than 64 bytes, and one at the text's very end.
TEST(Validate, MatchesOfATextGiveWhatValidatingEachGives) {
  // No card key begins 9999999999999, yet it must reach the skip log when found. Turning matches
  // away early by beginning and length must therefore leave listed numbers alone.
  const std::vector<std::string> listed = {"123456789", "9999999999999", "4111111111111111"};
  std::string text = "4222222222222 9999 9999 9999 9 5177-7777-7777-7771 078-05-1120 ";
  text += "4111 1111 1111 1111 " + std::string(60, '-') + " 4 222222 222222 ";
  text += "4012 8888 8888 1881 5105-1051-0510-5100 3782 822463 10005 6011111111111117 ";
  text += "4012 8888 8888 1882 219-09-9999 219099999 2131 0000 0000 001 1800-1234-5678-905 ";
  // Fixed arithmetic gives varied digits that are the same on each run, so a failure can be
  // repeated. The largest product, 1000003 * 399 = 399001197, fits in an int.
  for (int i = 0; i < 400; ++i)
    text += std::to_string(1000003 * i % 9999991) + (i % 3 == 0 ? "-" : " ") +
            std::to_string(7777 * i % 99991) + " ";
  // Nothing follows this match, so code that looks one byte past a match would run off the text
  // here.
  text += "9999-9999-9999-9";
  std::vector<matcher::match> found;
  matcher::find(run::search::both, text, found);
  validation by_text(listed);
  // validate_matches() takes the matches from the state, while found is kept for the one-by-one
  // pass below. Both passes thus start from the same matches.
  by_text.state.matches = found;
  scan::detail::validate_matches(by_text.state, text, "/d/p");
  by_text.commit("/d/p");
  validation each(listed);
  std::vector<std::string_view> batch;
  // Matches are offsets into text, and the views made from them point there too, so text must not
  // change until the batch is checked.
  for (const matcher::match& m : found)
    batch.push_back(std::string_view(text).substr(m.offset, m.length));
  each.check(batch, "/d/p");
  each.commit("/d/p");
  // Two empty files would compare equal, so these two lines make sure that both kinds of output
  // were really produced.
  ASSERT_NE(each.file("Vantrel.txt"), "");
  ASSERT_NE(each.file(".Vantrel_skip.txt").find("9999999999999 "), std::string::npos);
  for (const char* name : {"Vantrel.txt", ".Vantrel_skip.txt"})
    EXPECT_EQ(by_text.file(name), each.file(name)) << name;
  EXPECT_EQ(by_text.suspect(), each.suspect());
}

TEST(Validate, HeadingOfAPathEndingInATabHasNoSpace) {
  validation v;
  v.check({"4222222222222"}, "/d/p\t");
  v.commit("/d/p\t");
  EXPECT_EQ(v.file("Vantrel.txt"), "\n\n/d/p\t\n422222***2222\n");
}

TEST(Validate, BatchWithNothingValidWritesNothing) {
  validation v;
  // The three fail for different reasons: the checksum, an area that the table does not hold, and
  // a beginning that is no card key.
  v.check({"4222222222223", "000-12-3456", "5677777777777776"}, "/d/p");
  v.commit("/d/p");
  // Not even a heading is written, as it comes with a target's first reported number.
  EXPECT_EQ(v.file("Vantrel.txt"), "");
  EXPECT_TRUE(v.suspect().empty());
}

TEST(Validate, FailedWriteIsLoggedForItsTargetAndKeepsWhatWasRecorded) {
  validation v;
  // Writes to /dev/full fail with "No space left on device". The run file keeps the name
  // Vantrel.txt, which is the name the logged error gives. The sink already exists at this point
  // and must see the swapped file through its reference to v.files.
  v.files.details =
      report::run_file(v.dir / "Vantrel.txt", ::open("/dev/full", O_WRONLY | O_CLOEXEC));
  v.check({"123456789", "4222222222222", "123456789"}, "/d/p");
  v.commit("/d/p");
  // Both skip lines are written, the one found before the card and the one after it: the failure
  // of one run file does not hold back another.
  EXPECT_EQ(support::read_file(v.dir / ".Vantrel_skip.txt"),
            "/d/p 123456789 \tSkipped Number\n/d/p 123456789 \tSkipped Number\n");
  EXPECT_EQ(support::read_file(v.dir / ".Vantrel_exceptions.txt"),
            "hunt " + v.dir / "Vantrel.txt" +
                ": [Errno 28] No space left on device /d/p most_other_files\n");
  // The card is counted although its line could not be written.
  EXPECT_EQ(v.suspect(), (std::vector<std::pair<std::size_t, std::uint64_t>>{{0, 1}}));
}

// ---- go() over fixture files ----

TEST(Scan, HeaderRules) {
  scan_fixture f;
  // The same card goes into the three files with a signature and into "text", so its absence from
  // the details shows that those three were not searched.
  const std::string card = " 4222222222222 " + std::string(60, '.');
  f.put("empty", "");
  f.put("m", "M");
  f.put("t", "t");
  f.put("zero", std::string("\0", 1));
  f.put("x", "x");
  f.put("prog", "MZ" + card);
  f.put("font", std::string("\0\1\0\0\0", 5) + card);
  f.put("fonts", "ttcf" + card);
  f.put("text", "MX" + card);
  std::string out = f.scan({"empty", "m", "t", "zero", "x", "prog", "font", "fonts", "text"});
  // Nine targets, of which "prog", "font" and "fonts" are passed over for their signatures, leaves
  // six counted. Files too short for the test are among the six.
  EXPECT_EQ(out, f.progress(9, 6));
  const std::string tail = " bytes too short for the signature test: '";
  // "x" is as short as "m" but gets no line, since no signature begins with that byte.
  EXPECT_EQ(f.exceptions(), "hunt File header of 0" + tail + f.in("empty") + "' " + f.in("empty") +
                                " is_pdf\n"
                                "hunt File header of 1" +
                                tail + f.in("m") + "' " + f.in("m") +
                                " is_pdf\n"
                                "hunt File header of 1" +
                                tail + f.in("t") + "' " + f.in("t") +
                                " is_pdf\n"
                                "hunt File header of 1" +
                                tail + f.in("zero") + "' " + f.in("zero") + " is_pdf\n");
  EXPECT_EQ(f.details(), "\n\n" + f.in("text") + " \n422222***2222\n");
}

TEST(Scan, EmptyTargetListStillWritesTheSummary) {
  scan_fixture f;
  EXPECT_EQ(f.scan({}), "");
  EXPECT_NE(f.summary().find("NO,DATA,FOUND,"), std::string::npos) << f.summary();
  // Joining the three files checks in one comparison that all of them are empty.
  EXPECT_EQ(f.exceptions() + f.skip_log() + f.details(), "");
}

TEST(Scan, ProgressCountsOnlyFilesNotPassedOver) {
  scan_fixture f;
  std::vector<std::string> names;
  // The numbers 1, 4 and 7 get a font signature, so three of the ten files are passed over and
  // seven are counted.
  for (int i = 0; i < 10; ++i) {
    std::string name = "f" + std::to_string(i);
    f.put(name, (i % 3 == 1 ? "ttcf" : "text") + std::string(60, ' '));
    names.push_back(name);
  }
  EXPECT_EQ(f.scan(names), f.progress(10, 7));
  EXPECT_EQ(f.exceptions(), "");
}

TEST(Scan, TargetThatCannotBeOpenedGivesTwoLinesAndIsCounted) {
  scan_fixture f;
  f.put("folder/inner", "x");
  // A plain open of a FIFO for reading waits until something opens it for writing, and nothing
  // does here. The test would hang if the scan opened it that way.
  ASSERT_EQ(::mkfifo(f.in("fifo").c_str(), 0600), 0);
  std::string out = f.scan({"gone", "fifo", "folder"});
  EXPECT_EQ(out, f.progress(3, 3));
  // One failed target gives the same error twice, under the tags is_pdf and most_other_files in
  // that order.
  auto lines = [&](const std::string& name, const std::string& error) {
    std::string line = "hunt [Errno " + error + ": '" + f.in(name) + "' " + f.in(name);
    return line + " is_pdf\n" + line + " most_other_files\n";
  };
  EXPECT_EQ(f.exceptions(), lines("gone", "2] No such file or directory") +
                                lines("fifo", "22] Invalid argument") +
                                lines("folder", "21] Is a directory"));
}

// `pieces` at their offsets in `size` bytes of full stops.
std::string laid_out(std::size_t size,
                     const std::vector<std::pair<std::size_t, std::string>>& pieces) {
  std::string text(size, '.');
  // Each piece replaces as many bytes as it has, so the size holds as long as the piece ends
  // within the text; one running past the end would make the text longer.
  for (const auto& [at, piece] : pieces)
    text.replace(at, piece.size(), piece);
  return text;
}

TEST(Scan, NumbersAcrossReadEdgesAreSeenWhole) {
  constexpr std::size_t block = scan::detail::read_block_size;
  constexpr std::size_t limit = scan::detail::carry_limit;
  const std::string visa = "4111111111111111";
  const std::string spaces(200, ' ');
  // Longer than the carry limit by 100 bytes, so a match that spans this run cannot be carried
  // whole if all of the run lies before a read edge.
  const std::string too_many(limit + 100, ' ');
  struct row {
    const char* what;
    std::string content;
    int search_for;     // the index of the search in run::every_search
    std::string found;  // the details lines
  };
  auto one = [](std::size_t at, const std::string& piece) {
    return laid_out(3 * block, {{at, piece}});
  };
  // The offsets put the edge at a telling digit. A Visa from byte 247 has nine digits before byte
  // 256, and one from 249 has nine after it; either part alone could pass for an SSN. From block -
  // 5, the first block ends with "078-0" and the next begins with "5-1120".
  const row rows[] = {
      // Numbers around the offsets 256 and 512.
      {"Amex from byte 255", one(255, "378282246310005"), 2, "378282*****0005\n"},
      {"SSN from byte 250", one(250, "078-05-1120"), 2, "***-**-1120\n"},
      {"spaced Visa from byte 506", one(506, "4111 1111 1111 1111"), 2, "4111 11** **** 1111\n"},
      {"Visa from byte 247: no SSN of its head", one(247, visa), 2, "411111******1111\n"},
      {"Visa from byte 249: no SSN of its tail", one(249, visa), 2, "411111******1111\n"},
      {"20 digits from byte 252", one(252, "1234" + visa), 2, ""},
      {"20 digits from byte 100", one(100, "1234" + visa), 2, ""},
      // Around the read blocks' edges.
      {"SSN across the first block edge", one(block - 5, "078-05-1120"), 0, "***-**-1120\n"},
      {"spaced SSN across the second edge", one(2 * block - 4, "078 05 1120"), 2, "*** ** 1120\n"},
      {"nine digits ending at the edge", one(block - 9, "078051120"), 2, "*****1120\n"},
      {"nine digits from the edge", one(block, "078051120"), 2, "*****1120\n"},
      {"nine digits after a letter at the edge", one(block - 1, "x078051120"), 2, ""},
      {"Visa across the edge", one(block - 8, visa), 1, "411111******1111\n"},
      {"Visa ending at the edge", one(block - 16, visa), 1, "411111******1111\n"},
      {"Visa whose trailing spaces cross the edge", one(block - 16, visa + "   x"), 1,
       "411111******1111   \n"},
      {"30 digits across the edge", one(block - 15, std::string(30, '7')), 2, ""},
      {"17 digits from the edge after a digit run",
       one(block - 20, "123456789012345678901 " + visa), 2, "411111******1111\n"},
      {"separator run across the edge", one(block - 100, "4111 1111 1111" + spaces + "1111"), 1,
       "4111 11** ****" + spaces + "1111\n"},
      {"spaces before a Visa across the edge, more than the carry limit",
       one(block - too_many.size() - 8, too_many + visa), 1, "411111******1111\n"},
      // A tail longer than the carry limit at a read edge is cut there; one
      // that began closer to the edge is carried.
      {"tail beyond the carry limit at the edge",
       one(block - limit - 50, "4111 1111" + too_many + "1111 1111"), 1, ""},
      {"separator run beyond the carry limit across the edge",
       one(block - 100, "4111 1111" + too_many + "1111 1111"), 1,
       "4111 11**" + too_many + "**** 1111\n"},
      {"separator run beyond the carry limit within a block",
       one(1000, "4111 1111" + too_many + "1111 1111"), 1, "4111 11**" + too_many + "**** 1111\n"},
      // Many numbers over several blocks, the file ending in a short block.
      {"numbers over three blocks",
       laid_out(2 * block + 300, {{0, visa},
                                  {block - 16, "5177777777777771"},
                                  {block + 1, "078-05-1120"},
                                  {2 * block - 1, "6577777777777775"},
                                  {2 * block + 300 - 16, visa}}),
       2,
       "411111******1111\n517777******7771\n***-**-1120\n657777******7775\n"
       "411111******1111\n"},
  };
  for (const row& r : rows) {
    // A new fixture for each row keeps the run files of one row out of the next.
    scan_fixture f;
    f.put("f", r.content);
    f.scan({"f"}, run::every_search[r.search_for]);
    // A row that finds nothing expects an empty file, without the heading.
    EXPECT_EQ(f.details(), r.found.empty() ? "" : "\n\n" + f.in("f") + " \n" + r.found) << r.what;
    EXPECT_EQ(f.exceptions(), "") << r.what;
  }
}

// Records what the scan hands on, each take apart.
struct recording_sink : scan::sink {
  std::vector<std::string> details;
  std::uint64_t count = 0;
  void take(const scan::target_output& out, const std::string&, bool) override {
    if (!out.details.empty())
      details.push_back(out.details);
    // The count is added even when a hand-over has no lines, so it does not depend on how the
    // lines were divided.
    count += out.count;
  }
  void end() override {}
};

// A target with far more lines than one hand-over holds: its lines reach
// the sink as they are found, a few blocks' worth at a time, all of them
// in order, on one thread and on several (where a small target before it
// is committed first).
TEST(Scan, ManyLinesOfOneTargetAreHandedOnAsTheyAreFound) {
  // Each number takes 12 bytes in the text and 12 in the details, so both come to 1,200,000 bytes.
  constexpr int numbers = 100000;
  std::string text;
  std::string lines;
  for (int i = 0; i < numbers; ++i) {
    text += "078-05-1120 ";
    lines += "***-**-1120\n";
  }
  scan_fixture f;
  f.put("small", "4222222222222 " + std::string(60, ' '));
  f.put("many", text);
  for (unsigned threads : {1u, 4u}) {
    recording_sink sink;
    const walk::listing listing{.targets = walk::list_of({f.in("small"), f.in("many")}),
                                .maxsize = 100000000};
    // The console progress view prints to standard output; capturing it keeps that out of the
    // test's own output.
    testing::internal::CaptureStdout();
    scan::search_targets({.search = run::search::both,
                          .tables = f.tables,
                          .walk = listing,
                          .skipped_numbers = f.skipped,
                          .threads = threads},
                         sink, *progress::console());
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(sink.details.empty()) << threads;
    // The small target is listed first, so its line must come first even when another thread is
    // already at work on the large one.
    EXPECT_EQ(sink.details.front(), "422222***2222\n") << threads;
    std::string all;
    std::size_t largest = 0;
    // Starts at 1 because entry 0 belongs to the small target.
    for (std::size_t i = 1; i < sink.details.size(); ++i) {
      all += sink.details[i];
      largest = std::max(largest, sink.details[i].size());
    }
    // Comparing the joined text shows a lost, repeated or misplaced line, wherever the hand-overs
    // were divided.
    EXPECT_EQ(all, lines) << threads;
    EXPECT_EQ(sink.count, numbers + 1u) << threads;
    if (threads == 1) {
      // Lines are no longer than the numbers they come from, so one read block adds about a block
      // of lines at most, and a hand-over may pass pass_size by that much. The bound is checked
      // for one thread alone.
      EXPECT_LE(largest, scan::detail::pass_size + scan::detail::read_block_size);
    }
  }
}

TEST(Scan, UnwritableDetailsFileEndsOnlyThatFilesSearch) {
  scan_fixture f;
  // Two numbers stand far apart in the file, yet a single error is expected: the failed write is
  // logged once for the target, not once per number.
  f.put("a", "4222222222222 " + std::string(300, ' ') + "4222222222222 ");
  f.put("b", std::string(60, ' '));
  f.block_details = true;
  f.scan({"a", "b"});
  std::string details = f.out("Vantrel.txt");
  EXPECT_EQ(f.exceptions(), "hunt " + details + ": [Errno 28] No space left on device " +
                                f.in("a") + " most_other_files\n");
  // The file is still named in the summary, which does not depend on the details having been
  // written.
  EXPECT_NE(f.summary().find(f.in("a")), std::string::npos) << f.summary();
}

}  // namespace
