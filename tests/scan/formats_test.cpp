// The document readers on a corpus made by real tools (scan/documents/
// make_documents.py): for each format what is found, and what a damaged,
// encrypted or nested document, or one past the depth or the budget,
// gives. Numbers are looked for with the scan's own matcher, in each
// piece alone, as the scan searches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/run.h"
#include "reader_fixture.h"
#include "reader_inputs.h"
#include "scan/formats/compound_file.h"
#include "scan/formats/compound_names.h"
#include "scan/formats/read.h"
#include "scan/formats/utf16.h"
#include "scan/formats/whole_number.h"
#include "scan/matcher.h"
#include "support.h"

// The tests of a reader that a build lacks (KIVRANE_READ_<FORMAT>, the
// Windows build's) are left out or skipped.

namespace {

using formats::format_set;

using reader_fixture::collected;
using reader_fixture::member_limit;
using reader_fixture::numbers;
using reader_fixture::read_bytes;
using reader_fixture::shown;
#ifdef KIVRANE_READ_OLE
using reader_inputs::compound_file;
#endif
using reader_inputs::utf16le;

std::string document(const std::string& name) {
  return support::read_file(std::string(KIVRANE_DOCUMENTS) + "/" + name);
}

const format_set utf16_on{true, false, false, false, false};
const format_set office_on{false, true, false, false, false};
const format_set pdf_on{false, false, true, false, false};
const format_set all_on{true, true, true, true, true};

// One file of the corpus read with `on`: the numbers it must give (each at
// least once), and the problem it must give, or none.
struct reader_case {
  const char* file;
  format_set on;
  std::vector<std::string> found;
  const char* problem;  // a part of the one problem's text; nullptr for none
};

void check(const reader_case& c) {
  SCOPED_TRACE(c.file);
  collected got = read_bytes(document(c.file), c.on);
  SCOPED_TRACE(shown(got));
  std::vector<std::string> found = numbers(got);
  for (const std::string& number : c.found)
    EXPECT_NE(std::find(found.begin(), found.end(), number), found.end()) << number;
  if (c.problem == nullptr) {
    EXPECT_TRUE(got.problems.empty());
  } else {
    ASSERT_EQ(got.problems.size(), 1u);
    EXPECT_NE(got.problems[0].find(c.problem), std::string::npos);
  }
}

const std::string card = "4111111111111111";
const std::string ssn = "219099999";

TEST(Utf16Reader, Corpus) {
  const reader_case cases[] = {
      {"bom.txt", utf16_on, {card, ssn}, nullptr},
      {"le.txt", utf16_on, {card, ssn}, nullptr},
      {"be.txt", utf16_on, {card, ssn}, nullptr},
      // Cut in the middle of a unit: the text before the cut is read.
      {"cut.txt", utf16_on, {card, ssn}, nullptr},
      {"plain.txt", utf16_on, {}, nullptr},
      {"le.txt", office_on, {}, nullptr},
  };
  for (const reader_case& c : cases)
    check(c);
  EXPECT_TRUE(read_bytes(document("plain.txt"), all_on).pieces.empty());
  EXPECT_TRUE(read_bytes(document("le.txt"), office_on).pieces.empty());
}

TEST(Utf16Reader, TellsUtf16FromOtherBytes) {
  std::string le_digits;
  for (char c : std::string("Order 12345, paid\r\n"))
    le_digits += {c, '\0'};
  std::string be_digits;
  for (char c : std::string("Order 12345, paid\r\n"))
    be_digits += {'\0', c};
  std::string no_digits;
  for (char c : std::string("Order number, paid\r\n"))
    no_digits += {c, '\0'};
  std::string binary;
  for (int i = 0; i < 4096; ++i)
    binary += static_cast<char>((i * 7919 + 13) % 256);
  std::string sparse_binary;  // zero bytes, but mostly not beside ASCII
  for (int i = 0; i < 256; ++i)
    sparse_binary += {static_cast<char>(0x80 + i % 100), '\0', '1', '\0'};
  const struct {
    std::string head;
    bool utf16;
    formats::byte_order order;
    std::size_t skip;
  } cases[] = {
      {"\xFF\xFEx", true, formats::byte_order::little, 2},
      {"\xFE\xFF", true, formats::byte_order::big, 2},
      {le_digits, true, formats::byte_order::little, 0},
      {be_digits, true, formats::byte_order::big, 0},
      {no_digits, false, {}, 0},
      {le_digits.substr(0, 14), false, {}, 0},
      {"Order 12345, paid in plain ASCII\r\n", false, {}, 0},
      {binary, false, {}, 0},
      {sparse_binary, false, {}, 0},
      {std::string(32, '\0'), false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 16));
    std::optional<formats::utf16_text_start> start = formats::utf16_start(c.head);
    ASSERT_EQ(start.has_value(), c.utf16);
    if (start) {
      EXPECT_EQ(start->order, c.order);
      EXPECT_EQ(start->skip, c.skip);
    }
  }
}

TEST(Utf16Reader, DecodesAcrossChunks) {
  // "4€😀" with a lone low surrogate and an odd last byte, fed a byte at a
  // time and whole.
  const std::string bytes(
      "4\0\xAC\x20\x3D\xD8\x00\xDE\x00\xDC"
      "1",
      11);
  for (std::size_t step : {std::size_t{1}, bytes.size()}) {
    formats::utf16_decoder decoder(formats::byte_order::little);
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += step)
      decoder.decode(std::string_view(bytes).substr(at, step), out);
    EXPECT_EQ(out, "4\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
  }
}

TEST(Utf16Reader, RunsInBinaryAtEitherAlignment) {
  std::string data = "\x01\x02\x03";  // odd: the run starts at an odd offset
  for (char c : std::string("4111 1111 1111 1111"))
    data += {c, '\0'};
  data += "\xFF\xFF\x07";
  for (char c : std::string("ok"))  // too short a run
    data += {c, '\0'};
  std::string out;
  formats::utf16_runs(data, formats::byte_order::little, 4, out);
  EXPECT_EQ(out, "4111 1111 1111 1111\n");
}

TEST(OfficeReader, WholeNumberValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"5500000000000004", "5500000000000004"},
      {"5.500000000000004E+15", "5500000000000004"},
      {"-219099998", "219099998"},
      {"219099998.000", "219099998"},
      {"1e3", "1000"},
      {"0.5", nullptr},
      {"12.5", nullptr},
      {"1E+40", nullptr},
      {"4.1e-2", nullptr},
      {"abc", nullptr},
      {"", nullptr},
      {"1.2.3", nullptr},
  };
  for (const auto& [value, digits] : cases) {
    SCOPED_TRACE(value);
    std::optional<std::string> got = formats::whole_digits(std::string_view(value));
    EXPECT_EQ(got.value_or("none"), digits != nullptr ? digits : "none");
  }
  EXPECT_EQ(formats::whole_digits(5500000000000004.0).value_or(""), "5500000000000004");
  EXPECT_FALSE(formats::whole_digits(12.5));
  EXPECT_FALSE(formats::whole_digits(1e19));
}

TEST(OfficeReader, Corpus) {
  const std::string split_card = "4111111111111111";
  const reader_case cases[] = {
      // Runs joined, a table cell, numbers kept as values, shared strings.
      {"letter.docx", office_on, {split_card, ssn}, nullptr},
      {"sheet.xlsx", office_on, {"5500000000000004", "219099998", "6011000000000004"}, nullptr},
      {"slides.pptx", office_on, {"340000000000009"}, nullptr},
      {"letter.odt", office_on, {split_card, ssn}, nullptr},
      {"sheet.ods", office_on, {"5500000000000004", "219099998", "6011000000000004"}, nullptr},
      {"slides.odp", office_on, {"4012888888881881"}, nullptr},
#ifdef KIVRANE_READ_OLE
      // Legacy files: UTF-16 text of a .doc, NUMBER and RK cells of a .xls.
      {"letter.doc", office_on, {split_card, ssn}, nullptr},
      {"sheet.xls", office_on, {"5500000000000004", "219099998", "6011000000000004"}, nullptr},
      {"damaged.xls", office_on, {}, "damaged"},
#endif
      // Damaged: what comes before the damage is read.
      {"damaged.docx", office_on, {split_card}, "word/document.xml: damaged: XML error"},
      // Cut short inside a member, and cut where its central directory
      // starts: read from the local headers up to the cut.
      {"cut_member.docx", office_on, {split_card}, "members read from their local headers"},
      {"no_directory.docx", office_on, {split_card, ssn}, "members read from their local headers"},
      // Encrypted (an encrypted OOXML package is a compound file).
      {"encrypted.odt", office_on, {}, ": encrypted: the document needs a password"},
#ifdef KIVRANE_READ_OLE
      {"encrypted.docx", office_on, {}, ": encrypted: the document needs a password"},
      {"encrypted.xlsx", office_on, {}, ": encrypted: the document needs a password"},
#endif
      {"locked.zip", office_on, {}, "secret.txt: encrypted"},
      // A document in a zip in a workbook.
      {"nested.xlsx", office_on, {split_card, ssn, "5500000000000004"}, nullptr},
      // Off: nothing is read.
      {"letter.docx", utf16_on, {}, nullptr},
  };
  for (const reader_case& c : cases)
    check(c);
  EXPECT_TRUE(read_bytes(document("letter.docx"), pdf_on).pieces.empty());
}

TEST(OfficeReader, ValueAndShownTextCountOnce) {
#ifdef KIVRANE_READ_OLE
  const char* files[] = {"sheet.ods", "sheet.xlsx", "sheet.xls"};
#else
  const char* files[] = {"sheet.ods", "sheet.xlsx"};
#endif
  for (const char* file : files) {
    SCOPED_TRACE(file);
    collected got = read_bytes(document(file), office_on);
    SCOPED_TRACE(shown(got));
    std::vector<std::string> found = numbers(got);
    EXPECT_EQ(std::count(found.begin(), found.end(), "219099998"), 1);
  }
}

#ifdef KIVRANE_READ_OLE
TEST(OfficeReader, CompoundFiles) {
  std::string word_flags(32, '\0');
  word_flags[11] = 0x01;  // fEncrypted in the FIB's flags
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> found;
    const char* problem;
  } cases[] = {
      {"UTF-16 and 8-bit streams",
       compound_file({{"Text", "\x07" + utf16le("SSN 219-09-9999 card 4111 1111 1111 1111")},
                      {"Other", "card 5500 0000 0000 0004\n"}}),
       {ssn, card, "5500000000000004"},
       nullptr},
      {"an encrypted OOXML package",
       compound_file(
           {{"EncryptionInfo", std::string(64, 'x')}, {"EncryptedPackage", std::string(64, 'y')}}),
       {},
       ": encrypted: the document needs a password"},
      {"an encrypted Word document",
       compound_file({{"WordDocument", word_flags}}),
       {},
       ": encrypted: the document needs a password"},
      {"a document in a stream",
       compound_file({{"Package", document("letter.docx")}}),
       {card},
       nullptr},
      {"damaged",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'z'),
       {},
       ": damaged: not a readable compound file"},
      {"version 4, with storages and a stream of sectors",
       compound_write::write({{"Storage/Inner/Text", "card 4111 1111 1111 1111\n"},
                              {"Big", std::string(5000, ' ') + "SSN 219-09-9999\n"}},
                             4)
           .bytes,
       {card, ssn},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    collected got = read_bytes(c.bytes, office_on);
    SCOPED_TRACE(shown(got));
    std::vector<std::string> found = numbers(got);
    for (const std::string& number : c.found)
      EXPECT_NE(std::find(found.begin(), found.end(), number), found.end()) << number;
    if (c.problem == nullptr) {
      EXPECT_TRUE(got.problems.empty());
    } else {
      ASSERT_EQ(got.problems.size(), 1u);
      EXPECT_NE(got.problems[0].find(c.problem), std::string::npos);
    }
  }
}

// A damaged compound file gives one problem, and what the damage leaves
// readable is read: the other streams, and a stream's bytes before its
// damage as text.
TEST(OfficeReader, DamagedCompoundFiles) {
  // Entries: 0 root, 1 Big (sectors 0 to 10), 2 Small (mini sectors 0
  // and 1), 3 Storage, 4 Storage/Other (mini sector 2); the directory
  // takes two sectors.
  const std::string big =
      "card 5500 0000 0000 0004\n" + std::string(5500, ' ') + "SSN 219-09-9999\n";
  const compound_write::written file =
      compound_write::write({{"Big", big},
                             {"Small", std::string(70, ' ') + "card 4111 1111 1111 1111\n"},
                             {"Storage/Other", "card 6011 0000 0000 0004\n"}});
  const compound_write::layout& at = file.where;
  using compound_write::put32;
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    std::vector<std::string> found;
    std::vector<std::string> lost;
    const char* problem;
  } cases[] = {
      {"a loop in a stream's chain",
       [&](std::string& b) { put32(b, at.fat_entry(3), 1); },
       {"5500000000000004", card, "6011000000000004"},
       {ssn},
       "Big: damaged: the stream cannot be read whole: its sector chain loops"},
      {"a sector past the end",
       [&](std::string& b) { put32(b, at.fat_entry(0), 0x100000); },
       {"5500000000000004", card, "6011000000000004"},
       {ssn},
       "Big: damaged: the stream cannot be read whole: its sector chain runs past the file's end"},
      {"a chain shorter than its stream",
       [&](std::string& b) { put32(b, at.fat_entry(5), compound_write::end_of_chain); },
       {"5500000000000004", card},
       {ssn},
       "Big: damaged: the stream cannot be read whole: its sector chain ends before its size"},
      {"a loop in a mini stream chain",
       [&](std::string& b) { put32(b, at.mini_fat_entry(0), 0); },
       {"5500000000000004", ssn, "6011000000000004"},
       {card},
       "Small: damaged: the stream cannot be read whole: its chain in the mini stream loops"},
      {"a mini stream past its end",
       [&](std::string& b) { put32(b, at.entry(0) + 0x78, 64); },
       {"5500000000000004", ssn},
       {card, "6011000000000004"},
       "Small: damaged: the stream cannot be read whole: its chain runs past the mini stream's "
       "end"},
      {"a directory cycle",
       [&](std::string& b) { put32(b, at.entry(4) + 0x48, 3); },
       {"5500000000000004", ssn, card, "6011000000000004"},
       {},
       ": damaged: the directory's tree loops at entry 3"},
      {"an entry of no known type",
       [&](std::string& b) { b[at.entry(4) + 0x42] = 7; },
       {"5500000000000004", ssn, card},
       {"6011000000000004"},
       ": damaged: directory entry 4 is of no known type"},
      {"a stream larger than the file",
       [&](std::string& b) { put32(b, at.entry(1) + 0x78, 0x7FFFFFFF); },
       {card, "6011000000000004"},
       {"5500000000000004", ssn},
       ": damaged: stream entry 1 is larger than the file"},
      {"a truncated file",
       [&](std::string& b) { b.resize(at.fat_entry(at.directory_first) + 2); },
       {"5500000000000004", ssn, card},
       {"6011000000000004"},  // its entry is in the directory's lost second sector
       ": damaged: the file ends inside the allocation table"},
      {"a truncated header",
       [&](std::string& b) { b.resize(300); },
       {},
       {},
       ": damaged: not a readable compound file: the file ends inside its header"},
      {"a directory past the end",
       [&](std::string& b) { put32(b, 0x30, 0x100000); },
       {},
       {},
       ": damaged: not a readable compound file: the directory's chain runs past the file's end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = file.bytes;
    c.damage(bytes);
    collected got = read_bytes(bytes, office_on);
    SCOPED_TRACE(shown(got));
    std::vector<std::string> found = numbers(got);
    for (const std::string& number : c.found)
      EXPECT_NE(std::find(found.begin(), found.end(), number), found.end()) << number;
    for (const std::string& number : c.lost)
      EXPECT_EQ(std::find(found.begin(), found.end(), number), found.end()) << number;
    ASSERT_EQ(got.problems.size(), 1u);
    EXPECT_NE(got.problems[0].find(c.problem), std::string::npos);
  }
}

// A storage's entries are listed shorter names first, then by their
// upper-cased UTF-16 units, whatever the tree's shape: the order the
// reports have always had.
TEST(CompoundFile, EntryOrder) {
  std::vector<std::pair<std::string, std::string>> streams;
  for (const char* name : {"zz", "Text", "b", "_", "a1", "Z"})
    streams.emplace_back(name, name);
  std::string bytes = compound_write::write(streams).bytes;
  std::string why;
  std::optional<formats::compound_file> read = formats::compound_file::open(bytes, why);
  ASSERT_TRUE(read) << why;
  std::vector<std::string> names;
  for (std::size_t child : read->entries()[0].children)
    names.push_back(read->entries()[child].name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "Z", "_", "a1", "zz", "Text"}));
}

// An entry's name field is UTF-16LE, or 8-bit when its length counts the
// bytes before a zero byte; its key upper-cases the Basic Multilingual
// Plane alone.
TEST(CompoundFile, EntryNames) {
  auto field = [](std::string bytes) {
    bytes.resize(66, '\0');
    return bytes;
  };
  const struct {
    std::string head;
    std::uint16_t length;
    std::string name;
  } names[] = {
      {field(std::string("W\0o\0r\0d\0\0\0", 10)), 10, "Word"},
      {field(std::string("\x05\0S\0\0\0", 6)), 6, "\x05S"},
      {field(std::string("\xE9\0\0\0", 4)), 4, "\xC3\xA9"},
      {field(std::string("\x3D\xD8\x00\xDE\0\0", 6)), 6, "\xF0\x9F\x98\x80"},
      {field("Book"), 5, "Book"},
      {field(std::string("\x00\xDC\0\0", 4)), 4, ""},
      {field(std::string("\x3D\xD8\0\0", 4)), 4, ""},
      {field(std::string("A\0\0\0", 4)), 0, ""},
      {field(std::string("A\0\0\0", 4)), 66, ""},
  };
  for (const auto& c : names)
    EXPECT_EQ(formats::entry_name(c.head, c.length), c.name) << c.name;
  EXPECT_EQ(formats::entry_key("a\xC3\xA9\xC3\x9F\xC5\xBF"), u"A\u00C9\u00DFS");
  EXPECT_EQ(formats::entry_key("\xF0\x90\x90\xA8"), u"\U00010428");
  EXPECT_TRUE(formats::key_less(u"ZZ", u"AAA"));
  EXPECT_TRUE(formats::key_less(u"AB", u"AC"));
  EXPECT_FALSE(formats::key_less(u"AB", u"AB"));
}

// The allocation table past its first 109 sectors is listed by the DIFAT's
// chain: a stream of 8 MiB reads whole, and with that chain cut, what the
// header's part of the table reaches is read, and the damage is known.
TEST(CompoundFile, Difat) {
  std::string huge(8u << 20, '\0');
  for (std::size_t i = 0; i < huge.size(); i += 4096)
    huge[i] = static_cast<char>(i >> 12);
  compound_write::written file = compound_write::write({{"Huge", huge}, {"Small", "small"}});
  ASSERT_FALSE(file.where.difat_sectors.empty());
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "DIFAT cut" : "whole");
    if (cut)
      compound_write::put32(file.bytes, 0x44, 0x100000);
    std::string why;
    std::optional<formats::compound_file> read = formats::compound_file::open(file.bytes, why);
    ASSERT_TRUE(read) << why;
    const std::vector<std::size_t>& streams = read->entries()[0].children;
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(read->entries()[streams[0]].name, "Huge");
    std::string bytes;
    if (!cut) {
      EXPECT_EQ(read->damage(), "");
      EXPECT_EQ(read->read(streams[0], bytes), "");
      EXPECT_EQ(bytes, huge);
    } else {
      EXPECT_EQ(read->damage(), "the DIFAT's chain runs past the file's end");
      // The last sector the header's table reaches is read; its own
      // entry is lost with the rest.
      EXPECT_EQ(read->read(streams[0], bytes), "its sector chain is broken");
      EXPECT_EQ(bytes, huge.substr(0, (109 * 128 + 1) * 512));
    }
    EXPECT_EQ(read->read(streams[1], bytes), "");
    EXPECT_EQ(bytes, "small");
  }
}

#endif

TEST(OfficeReader, SharedSamplesOpen) {
  if (!std::filesystem::is_directory(KIVRANE_SHARED_DOCUMENTS))
    GTEST_SKIP() << "no shared samples beside this checkout: " << KIVRANE_SHARED_DOCUMENTS;
  const char* names[] = {
#ifdef KIVRANE_READ_OLE
      "Outlook_Message_Format.msg", "Outlook_Message_Format_Unicode.msg", "Outlook_Template.oft",
#endif
      "README.docx"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    collected got = read_bytes(
        support::read_file(std::string(KIVRANE_SHARED_DOCUMENTS) + "/" + name), office_on);
    EXPECT_TRUE(got.problems.empty()) << shown(got);
    EXPECT_FALSE(got.pieces.empty());
  }
}

TEST(PdfReader, Corpus) {
#ifndef KIVRANE_READ_PDF
  GTEST_SKIP() << "this build has no PDF reader";
#endif
  const reader_case cases[] = {
      {"page.pdf", pdf_on, {card}, nullptr},
      // Its cross-reference table lost: rebuilt, as PDF readers do.
      {"noxref.pdf", pdf_on, {card}, nullptr},
      {"encrypted.pdf", pdf_on, {}, ": encrypted: the PDF needs a password to open"},
      // Attached files: a document opened by its format (the SSN is the
      // attached letter's), a note on a page's annotation, and a file that
      // inflates past the member limit.
      {"attached.pdf", all_on, {card, ssn}, nullptr},
      {"annotated.pdf", pdf_on, {card, ssn}, nullptr},
      {"bomb.pdf", pdf_on, {card}, "filler.txt: not read: larger than the limit of 1048576 bytes"},
      {"page.pdf", office_on, {}, nullptr},
  };
  for (const reader_case& c : cases)
    check(c);
  EXPECT_TRUE(read_bytes(document("page.pdf"), office_on).pieces.empty());
  // Without an extension, inside a zip inside a workbook: known by content.
  collected damaged = read_bytes(document("page.pdf").substr(0, 40), pdf_on);
  ASSERT_EQ(damaged.problems.size(), 1u);
  EXPECT_EQ(damaged.problems[0], ": damaged: not a PDF the PDF library can open");
}

#ifdef KIVRANE_READ_PDF
// What the PDF `bytes` gives read in `shares` shares of its bytes, each
// going on from what the one before hands on, with the text budget
// `budget`.
collected read_in_shares(const std::string& bytes, std::uint64_t shares, std::uint64_t budget) {
  collected c;
  formats::nest n = nest_into(c, all_on, budget);
  const std::uint64_t size = bytes.size();
  formats::page_carry carry;
  for (std::uint64_t k = 0; k < shares; ++k) {
    const formats::page_share share{size * k / shares, size * (k + 1) / shares, size};
    // The scan's pieces are never empty.
    if (share.begin == share.end && !share.last())
      continue;
    carry = formats::read_target_share(n, std::make_shared<const std::string>(bytes), share,
                                       [&carry] { return std::move(carry); });
  }
  return c;
}
#endif

// A PDF read in shares of its pages, as the scan's threads read a long
// one: every way of sharing it out gives the pieces and problems of one
// reading, a budget that runs out in a later share and the files attached
// (read after the last page) included; a share without pages, a PDF that
// cannot be opened or needs a password, and one too short to share.
TEST(PdfReader, SharesGiveOneReading) {
#ifndef KIVRANE_READ_PDF
  GTEST_SKIP() << "this build has no PDF reader";
#else
  const std::string pages = document("pages.pdf");
  const std::pair<std::string, std::uint64_t> cases[] = {
      {pages, 10 * member_limit},       {pages, 100000},
      {document("page.pdf"), 100000},   {document("encrypted.pdf"), 100000},
      {document("noxref.pdf"), 100000}, {pages.substr(0, 40), 100000}};
  for (const auto& [bytes, budget] : cases) {
    const collected whole = read_bytes(bytes, all_on, budget);
    for (std::uint64_t shares : {1, 2, 3, 7, 40}) {
      SCOPED_TRACE(std::to_string(bytes.size()) + " bytes in " + std::to_string(shares) +
                   " shares, budget " + std::to_string(budget));
      const collected got = read_in_shares(bytes, shares, budget);
      EXPECT_EQ(got.pieces, whole.pieces) << shown(got, 40) << "whole:\n" << shown(whole, 40);
      EXPECT_EQ(got.problems, whole.problems);
    }
  }
  // The cases above hold what they are for: the pages' text cut into
  // several pieces, the attached letter's text, the budget run out.
  const collected whole = read_bytes(pages, all_on);
  EXPECT_GT(std::count_if(whole.pieces.begin(), whole.pieces.end(),
                          [](const auto& piece) { return piece.first.empty(); }),
            1)
      << shown(whole, 40);
  EXPECT_TRUE(std::any_of(whole.pieces.begin(), whole.pieces.end(), [](const auto& piece) {
    return piece.first.rfind("letter.docx/", 0) == 0;
  })) << shown(whole, 40);
  EXPECT_EQ(whole.problems, std::vector<std::string>{});
  const collected spent = read_bytes(pages, all_on, 100000);
  ASSERT_EQ(spent.problems.size(), 1u);
  EXPECT_NE(spent.problems[0].find("budget"), std::string::npos) << spent.problems[0];
#endif
}

TEST(Nest, DepthAndBudget) {
  // depth1.zip holds depth2.zip ... depth4.zip, which holds a text and a
  // Word document at level 5: the text is searched, the document, a
  // container, is not opened.
  collected got = read_bytes(document("depth1.zip"), all_on);
  SCOPED_TRACE(shown(got));
  std::vector<std::string> found = numbers(got);
  EXPECT_NE(std::find(found.begin(), found.end(), card), found.end());
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0],
            "depth2.zip/depth3.zip/depth4.zip/letter.docx: not opened: a container at level 5, "
            "deeper than 4");
  // One level less: the document is opened.
  collected inner = read_bytes(document("depth2.zip"), all_on);
  EXPECT_TRUE(inner.problems.empty()) << shown(inner);
  found = numbers(inner);
  EXPECT_NE(std::find(found.begin(), found.end(), ssn), found.end());

  // The budget: reading ends where it runs out, with what came before.
  collected spent = read_bytes(document("nested.xlsx"), all_on, 4000);
  SCOPED_TRACE(shown(spent));
  ASSERT_EQ(spent.problems.size(), 1u);
  EXPECT_NE(spent.problems[0].find(": the file's parts reached the budget of 4000 bytes"),
            std::string::npos);
  std::size_t text = 0;
  for (const auto& piece : spent.pieces)
    text += piece.second.size();
  EXPECT_LE(text, 4000u);
}

// The scan reads targets on many threads at once: the libraries' shared
// state (poppler's, GLib's) must give every thread what one thread gets.
TEST(Nest, ManyThreadsReadAsOne) {
  const char* files[] = {"page.pdf",     "letter.doc",       "sheet.xls",    "letter.docx",
                         "sheet.ods",    "bom.txt",          "damaged.docx", "encrypted.pdf",
                         "attached.pdf", "no_directory.docx"};
  std::vector<std::string> alone;
  for (const char* file : files)
    alone.push_back(shown(read_bytes(document(file), all_on)));
  std::vector<std::vector<std::string>> each(4);
  std::vector<std::thread> threads;
  for (auto& got : each) {
    threads.emplace_back([&got, &files] {
      for (int round = 0; round < 3; ++round) {
        for (const char* file : files)
          got.push_back(shown(read_bytes(document(file), all_on)));
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (const auto& got : each) {
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], alone[i % alone.size()]) << files[i % alone.size()];
  }
}

}  // namespace
