// The archive and mail readers on a corpus made by real tools
// (scan/mail_archives/make_mail_archives.py): for each format what is
// found, and what a damaged, encrypted or nested file, or one past the
// depth or the budget, gives. Numbers are looked for with the scan's own
// matcher, in each piece alone, as the scan searches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/run.h"
#include "reader_fixture.h"
#include "reader_inputs.h"
#include "scan/formats/mail.h"
#include "scan/formats/read.h"
#include "scan/matcher.h"
#include "support.h"

// The tests of a reader that a build lacks (KIVRANE_READ_<FORMAT>, the
// Windows build's) are left out or skipped.
namespace {

using formats::format_set;

using reader_fixture::collected;
using reader_fixture::member_limit;
using reader_fixture::read_bytes;
#ifdef KIVRANE_READ_OLE
using reader_inputs::compound_file;
using reader_inputs::utf16le;
#endif

std::string corpus(const std::string& name) {
  return support::read_file(std::string(KIVRANE_MAIL_ARCHIVES) + "/" + name);
}

// "part: digits" for every number the matcher finds, each piece alone.
std::vector<std::string> part_numbers(const collected& c) {
  return reader_fixture::numbers(c, true);
}

// The pieces, 200 bytes of each, and the problems, for failure messages.
std::string brief(const collected& c) {
  return reader_fixture::shown(c, 200);
}

const format_set archives_on{false, false, false, false, true};
const format_set mail_on{false, false, false, true, false};
const format_set all_on{true, true, true, true, true};

const std::string card = "4111111111111111";
const std::string ssn = "219099999";
const std::string amex = "378282246310005";

// One file of the corpus read with `on`: the numbers it must give, as
// "part: digits" (each at least once), and the problems it must give (a
// part of each one's text, in order).
struct reader_case {
  const char* file;
  format_set on;
  std::vector<std::string> found;
  std::vector<std::string> problems;
};

void check(const reader_case& c) {
  SCOPED_TRACE(c.file);
  collected got = read_bytes(corpus(c.file), c.on);
  SCOPED_TRACE(brief(got));
  std::vector<std::string> found = part_numbers(got);
  for (const std::string& number : c.found)
    EXPECT_NE(std::find(found.begin(), found.end(), number), found.end()) << number;
  ASSERT_EQ(got.problems.size(), c.problems.size());
  for (std::size_t i = 0; i < c.problems.size(); ++i)
    EXPECT_NE(got.problems[i].find(c.problems[i]), std::string::npos) << c.problems[i];
}

TEST(ArchiveReader, Corpus) {
  const std::string note_card = "data: " + card;
  const reader_case cases[] = {
      // Bare compressed streams: one member.
      {"note.txt.gz", archives_on, {note_card, "data: " + ssn}, {}},
      {"note.txt.bz2", archives_on, {note_card}, {}},
      {"note.txt.xz", archives_on, {note_card}, {}},
      {"note.txt.zst", archives_on, {note_card}, {}},
      // Archives, a compressed tar as one container.
      {"bundle.tar", archives_on, {"./note.txt: " + card, "./sub/amex.txt: " + amex}, {}},
      {"bundle.tar.gz", archives_on, {"./note.txt: " + card, "./sub/amex.txt: " + amex}, {}},
      {"bundle.tar.bz2", archives_on, {"./note.txt: " + card, "./sub/amex.txt: " + amex}, {}},
      {"bundle.tar.xz", archives_on, {"./note.txt: " + card, "./sub/amex.txt: " + amex}, {}},
      {"bundle.tar.zst", archives_on, {"./note.txt: " + card, "./sub/amex.txt: " + amex}, {}},
      {"bundle.cpio", archives_on, {"note.txt: " + card, "sub/amex.txt: " + amex}, {}},
      {"bundle.7z", archives_on, {"note.txt: " + card, "sub/amex.txt: " + amex}, {}},
      {"bundle.iso", archives_on, {"note.txt: " + card, "sub/amex.txt: " + amex}, {}},
      {"bundle.rar", archives_on, {"note.txt: " + card, "sub/amex.txt: " + amex}, {}},
      {"bundle5.rar", archives_on, {"note.txt: " + card, "sub/amex.txt: " + amex}, {}},
      // Off: nothing is read.
      {"bundle.tar.gz", mail_on, {}, {}},
      // A zip member opened by its format.
      {"zip_in.tar", archives_on, {"./inner.zip/zipped.txt: " + amex}, {}},
      // Encrypted: the whole listing, or each member.
      {"locked.7z", archives_on, {}, {": encrypted"}},
      {"locked_members.7z", archives_on, {}, {"note.txt: encrypted", "sub/amex.txt: encrypted"}},
      {"locked.rar", archives_on, {"sub/amex.txt: " + amex}, {"note.txt: encrypted"}},
      {"locked5.rar", archives_on, {"sub/amex.txt: " + amex}, {"note.txt: encrypted: not read"}},
      {"locked_headers5.rar", archives_on, {}, {": encrypted"}},
      // Damaged: what came before the damage is read.
      {"cut.txt.gz", archives_on, {note_card}, {"data: damaged"}},
      {"cut.tar.gz", archives_on, {"./a_note.txt: " + card}, {"./b_long.txt: damaged"}},
      {"damaged.xz", archives_on, {}, {": damaged"}},
      {"damaged.rar", archives_on, {"note.txt: " + card}, {": damaged: Header CRC error"}},
      {"damaged5.rar", archives_on, {"note.txt: " + card}, {": damaged: Header CRC error"}},
      // Nests: containers to level 4 are opened, a fifth is not.
      {"deep4.tar.gz",
       archives_on,
       {"./level3.tar.gz/./level4.tar.gz/./level5.tar.gz/./note.txt: " + card},
       {}},
      {"deep5.tar.gz",
       archives_on,
       {},
       {"./level3.tar.gz/./level4.tar.gz/./level5.tar.gz/./level6.tar.gz: not opened: a "
        "container at level 5, deeper than 4"}},
  };
  for (const reader_case& c : cases)
    check(c);
}

TEST(ArchiveReader, BudgetEndsTheNest) {
  // The long member inflates past a budget of 64 KiB: the text before
  // the cut is handed on, and one problem names the member.
  collected spent = read_bytes(corpus("long.txt.gz"), archives_on, 64 * 1024);
  SCOPED_TRACE(brief(spent));
  ASSERT_EQ(spent.problems.size(), 1u);
  EXPECT_EQ(spent.problems[0].find("data: the file's parts reached the budget of 65536 bytes"), 0u);
  std::vector<std::string> found = part_numbers(spent);
  EXPECT_NE(std::find(found.begin(), found.end(), "data: " + card), found.end());
  // One budget for the whole nest: each level's members count, so the
  // nest ends inside, with the innermost part named.
  collected nested = read_bytes(corpus("deep4.tar.gz"), archives_on, 3000);
  SCOPED_TRACE(brief(nested));
  ASSERT_EQ(nested.problems.size(), 1u);
  EXPECT_EQ(nested.problems[0].find("./level3.tar.gz/./level4.tar.gz"), 0u);
  EXPECT_NE(nested.problems[0].find("reached the budget of 3000 bytes"), std::string::npos);
}

TEST(ArchiveReader, MemberPastTheLimitIsNotHeld) {
  // A member that a reader takes is held whole, so one past the member
  // limit is not read; plain text is streamed whatever its size.
  collected c;
  formats::nest n = nest_into(c, archives_on);
  n.member_limit = 100;
  formats::read_target(n, corpus("zip_in.tar"));
  SCOPED_TRACE(brief(c));
  ASSERT_EQ(c.problems.size(), 1u);
  EXPECT_NE(c.problems[0].find("./inner.zip: not read: larger than the limit of 100"),
            std::string::npos);
  collected streamed;
  n.out = &streamed;
  formats::read_target(n, corpus("long.txt.gz"));
  EXPECT_TRUE(streamed.problems.empty());
  std::vector<std::string> found = part_numbers(streamed);
  EXPECT_NE(std::find(found.begin(), found.end(), "data: " + amex), found.end());
}

// A target read at most 1000 bytes at a time, whose reads fail from byte
// `cut` on.
struct chunked : formats::target_bytes {
  std::string_view bytes;
  std::size_t cut;
  chunked(std::string_view b, std::size_t c) : bytes(b), cut(c) {}
  std::uint64_t size() const override { return bytes.size(); }
  long long read_at(std::uint64_t offset, char* into, std::size_t count) override {
    if (offset >= bytes.size())
      return 0;
    if (offset >= cut)
      return -1;
    std::size_t take = std::min({bytes.size() - offset, cut - offset, count, std::size_t{1000}});
    std::copy_n(bytes.data() + offset, take, into);
    return static_cast<long long>(take);
  }
};

collected read_in_place(const std::string& bytes, format_set on, std::size_t cut) {
  collected c;
  formats::nest n = nest_into(c, on);
  chunked source(bytes, cut);
  formats::read_target_in_place(n, source);
  return c;
}

TEST(ArchiveReader, ReadInPlace) {
  // A target read where it lies gives what it gives whole.
  for (const char* file : {"bundle.tar.xz", "long.txt.gz", "deep4.tar.gz", "bundle.iso",
                           "bundle.7z", "locked.7z", "cut.tar.gz", "locked5.rar"}) {
    SCOPED_TRACE(file);
    std::string bytes = corpus(file);
    EXPECT_TRUE(formats::reads_in_place(bytes.substr(0, formats::member_head_size), archives_on));
    collected whole = read_bytes(bytes, archives_on);
    collected streamed = read_in_place(bytes, archives_on, bytes.size());
    EXPECT_EQ(part_numbers(streamed), part_numbers(whole));
    EXPECT_EQ(streamed.problems, whole.problems);
  }
  EXPECT_FALSE(formats::reads_in_place(corpus("letter.eml"), all_on));
  EXPECT_FALSE(formats::reads_in_place(corpus("bundle.tar"), mail_on));
  // A read that fails midway: what came before, and one problem.
  std::string bytes = corpus("long.txt.gz");
  collected cut = read_in_place(bytes, archives_on, 20000);
  SCOPED_TRACE(brief(cut));
  std::vector<std::string> found = part_numbers(cut);
  EXPECT_NE(std::find(found.begin(), found.end(), "data: " + card), found.end());
  ASSERT_FALSE(cut.problems.empty());
  EXPECT_EQ(cut.problems.back(), ": damaged: the file cannot be read past byte 20000");
}

#ifdef KIVRANE_READ_MAIL
TEST(MailReader, Corpus) {
  const reader_case cases[] = {
      // The subject's encoded word, a UTF-16 body in base64 and a
      // quoted-printable note whose number a soft break splits.
      {"letter.eml", mail_on, {"headers: " + ssn, "part 1: " + card, "part 2: " + amex}, {}},
      // Attachments by their formats when those are on.
      {"letter.eml", all_on, {"inner.zip/zipped.txt: " + amex, "note.txt.gz/data: " + card}, {}},
      {"two.mbox", mail_on, {"message 1/part 1: " + card, "message 2/part 1: " + amex}, {}},
      {"page.mht", mail_on, {"part 1: " + card}, {}},
      {"letter.eml", archives_on, {}, {}},
      {"locked.eml", mail_on, {}, {"part 1: encrypted"}},
      // Cut inside the zip's base64: what came before is read.
      {"cut.eml", mail_on, {"part 1: " + card}, {": damaged"}},
      // Messages inside messages: to level 4, and one more.
      {"forward4.eml", mail_on, {"part 1/part 1/part 1/part 1: " + card}, {}},
      {"forward5.eml",
       mail_on,
       {},
       {"part 1/part 1/part 1/part 1: not opened: a container at level 5, deeper than 4"}},
  };
  for (const reader_case& c : cases)
    check(c);
}

TEST(MailReader, BudgetEndsTheNest) {
  collected spent = read_bytes(corpus("letter.eml"), all_on, 600);
  SCOPED_TRACE(brief(spent));
  ASSERT_EQ(spent.problems.size(), 1u);
  EXPECT_NE(spent.problems[0].find("reached the budget of 600 bytes"), std::string::npos);
}

TEST(MailReader, ToldByContent) {
  struct content_case {
    const char* text;
    bool mail;
  };
  const content_case cases[] = {
      {"From ann@example.com Sat Dec 19 10:00:00 2026\nSubject: x\n\nbody\n", true},
      {"Received: from a\n by b\nSubject: x\n\nbody\n", true},
      {"Subject: x\r\nX-Note: y\r\n\r\nbody\r\n", true},
      // One field alone, no field a message has, or a line that is no
      // field: plain text.
      {"Subject: x\n\nbody\n", false},
      {"Name: Ann\nCard: 4111 1111 1111 1111\n", false},
      {"Subject: x\nthis is prose\n\n", false},
      {"  indented: first\nSubject: x\n", false},
  };
  for (const content_case& c : cases)
    EXPECT_EQ(formats::mail_content(c.text), c.mail) << c.text;
}

#endif

#ifdef KIVRANE_READ_OLE
std::string u32le(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
}

// `rtf` as compressed RTF of literals alone, ended by the reference to
// the window's write position that closes a stream.
std::string compressed_rtf(const std::string& rtf) {
  std::string data;
  for (std::size_t at = 0; at < rtf.size(); at += 8) {
    data += '\0';
    data += rtf.substr(at, 8);
  }
  std::size_t end = (207 + rtf.size()) % 4096;
  data += '\x01';
  data += static_cast<char>(end >> 4);
  data += static_cast<char>((end & 15) << 4);
  return u32le(static_cast<std::uint32_t>(data.size() + 12)) +
         u32le(static_cast<std::uint32_t>(rtf.size())) + "LZFu" + u32le(0) + data;
}

TEST(MessageReader, OutlookMessages) {
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Card 4111 1111 1111 1111\\par}";
  std::string body = compressed_rtf(rtf);
  std::string message = compound_file({
      {"__substg1.0_0037001F", utf16le("Subject SSN 219-09-9999")},
      {"__substg1.0_10090102", body},
      {"__recip_version1.0_#00000000/__substg1.0_3001001F", utf16le("Amex 3782 822463 10005")},
      {"__attach_version1.0_#00000000/__substg1.0_37010102", corpus("bundle.tar.gz")},
  });
  std::string cut = compound_file({{"__substg1.0_10090102", body.substr(0, body.size() - 10)}});
  const reader_case cases[] = {
      {nullptr,
       all_on,
       {"__substg1.0_0037001F: " + ssn, "__substg1.0_10090102: " + card,
        "__recip_version1.0_#00000000/__substg1.0_3001001F: " + amex,
        "__attach_version1.0_#00000000/__substg1.0_37010102/./note.txt: " + card},
       {}},
  };
  for (const reader_case& c : cases) {
    collected got = read_bytes(message, c.on);
    SCOPED_TRACE(brief(got));
    std::vector<std::string> found = part_numbers(got);
    for (const std::string& number : c.found)
      EXPECT_NE(std::find(found.begin(), found.end(), number), found.end()) << number;
    EXPECT_TRUE(got.problems.empty());
  }
  // A body cut short: what came before is read, with one problem.
  collected damaged = read_bytes(cut, mail_on);
  SCOPED_TRACE(brief(damaged));
  ASSERT_EQ(damaged.problems.size(), 1u);
  EXPECT_EQ(damaged.problems[0],
            "__substg1.0_10090102: damaged: the compressed RTF body ends early");
  // The real messages' compressed bodies inflate whole.
  if (!std::filesystem::is_directory(KIVRANE_SHARED_DOCUMENTS))
    GTEST_SKIP() << "no shared samples beside this checkout: " << KIVRANE_SHARED_DOCUMENTS;
  for (const char* name : {"Outlook_Message_Format.msg", "Outlook_Message_Format_Unicode.msg",
                           "Outlook_Template.oft"}) {
    collected real =
        read_bytes(support::read_file(std::string(KIVRANE_SHARED_DOCUMENTS) + "/" + name), mail_on);
    EXPECT_TRUE(real.problems.empty()) << name;
    auto body_piece = std::find_if(real.pieces.begin(), real.pieces.end(), [](const auto& piece) {
      return piece.first == "__substg1.0_10090102";
    });
    ASSERT_NE(body_piece, real.pieces.end()) << name;
    EXPECT_TRUE(body_piece->second.starts_with("{\\rtf1\\ansi\\ansicpg1252")) << name;
  }
}

#endif

TEST(StoreReader, OutlookStore) {
  if (!std::filesystem::is_directory(KIVRANE_SHARED_DOCUMENTS))
    GTEST_SKIP() << "no shared samples beside this checkout: " << KIVRANE_SHARED_DOCUMENTS;
  std::string pst = support::read_file(std::string(KIVRANE_SHARED_DOCUMENTS) + "/outlook.pst");
  collected whole = read_bytes(pst, mail_on);
  SCOPED_TRACE(brief(whole));
  EXPECT_TRUE(whole.problems.empty());
  auto draft = std::find_if(whole.pieces.begin(), whole.pieces.end(), [](const auto& piece) {
    return piece.first == "Top of Outlook data file/Drafts/message 1" &&
           piece.second.find("This is a test outlook message.") != std::string::npos;
  });
  EXPECT_NE(draft, whole.pieces.end());
  EXPECT_NE(std::find_if(whole.pieces.begin(), whole.pieces.end(),
                         [](const auto& piece) {
                           return piece.first ==
                                  "Top of Outlook data file/Drafts/message 1/recipients";
                         }),
            whole.pieces.end());
  EXPECT_TRUE(read_bytes(pst, archives_on).pieces.empty());
  // Cut where its index lies: one problem, and no crash.
  collected cut = read_bytes(pst.substr(0, 64 * 1024), mail_on);
  SCOPED_TRACE(brief(cut));
  ASSERT_FALSE(cut.problems.empty());
  EXPECT_NE(cut.problems[0].find("damaged"), std::string::npos);
  // A budget spent inside a message names it.
  collected spent = read_bytes(pst, mail_on, 100);
  ASSERT_EQ(spent.problems.size(), 1u);
  EXPECT_NE(spent.problems[0].find("Top of Outlook data file/"), std::string::npos);
  // Read where it lies, a little at a time, it gives what it gives whole;
  // a read that fails is a damaged part.
  EXPECT_TRUE(formats::reads_in_place(pst, mail_on));
  EXPECT_FALSE(formats::reads_in_place(pst, archives_on));
  collected in_place = read_in_place(pst, mail_on, pst.size());
  EXPECT_EQ(in_place.pieces, whole.pieces);
  EXPECT_TRUE(in_place.problems.empty());
  collected failed = read_in_place(pst, mail_on, 64 * 1024);
  ASSERT_FALSE(failed.problems.empty());
  EXPECT_NE(failed.problems[0].find("damaged"), std::string::npos);
}

TEST(StoreReader, WrittenStore) {
  // Stores written by pst_write.py: their bodies and attachments, each
  // attachment opened by its format when that format is on, and one whose
  // data is missing; the same store with its blocks encoded both ways, as
  // an ANSI store and as an offline store of 4 KiB pages, some of its
  // blocks deflated and one that does not inflate (and one of 200
  // messages, whose indexes take two levels); with a changed byte in
  // an attachment's block; and messages attached in messages to one past
  // the deepest level.
  const std::string inbox = "Top of Personal Folders/Inbox/";
  const std::string lost = inbox + "message 2/attachment 2: damaged";
  const std::vector<std::string> read_whole = {
      inbox + "message 1: " + card, inbox + "message 1/amex.txt: " + amex,
      inbox + "message 2/note.txt: " + card, inbox + "Kept/message 1: " + card};
  const std::string inner = inbox + "message 1/attachment 1";
  const reader_case cases[] = {
      {"store_attached.pst", mail_on, read_whole, {lost}},
      {"store_attached.pst",
       all_on,
       {inbox + "message 1/note.txt.gz/data: " + ssn,
        inbox + "message 1/inner.zip/zipped.txt: " + amex},
       {lost}},
      {"store_attached.pst", archives_on, {}, {}},
      {"store_permute.pst", mail_on, read_whole, {lost}},
      {"store_cyclic.pst", mail_on, read_whole, {lost}},
      {"store_ansi.pst", mail_on, read_whole, {lost}},
      {"store_ost.ost",
       all_on,
       {inbox + "message 1: " + card, inbox + "message 1/amex.txt: " + amex,
        inbox + "message 1/note.txt.gz/data: " + ssn,
        inbox + "message 1/inner.zip/zipped.txt: " + amex, inbox + "message 2/note.txt: " + card,
        inbox + "message 3: " + card, inbox + "Kept/message 1: " + card},
       {lost, inbox + "message 3/attachment 1: damaged: block 0x"}},
      {"store_ost_many.ost",
       mail_on,
       {inbox + "message 1: " + card, inbox + "message 200: " + card},
       {}},
      {"store_crc.pst",
       mail_on,
       {inbox + "message 1: " + card, inbox + "message 2/note.txt: " + card},
       {inbox + "message 1/attachment 1: damaged: block 0x", lost}},
      {"store_nested.pst",
       mail_on,
       {inbox + "message 1: " + card, inner + ": " + card, inner + "/note.txt: " + card,
        inner + "/attachment 2: " + card, inner + "/attachment 2/note.txt: " + card},
       {inner + "/attachment 2/attachment 2: not opened: a container at level 5, deeper than 4"}},
  };
  for (const reader_case& c : cases)
    check(c);
  // The deflated block that ends early is named for it.
  collected spoilt = read_bytes(corpus("store_ost.ost"), mail_on);
  ASSERT_EQ(spoilt.problems.size(), 2u);
  EXPECT_TRUE(spoilt.problems[1].ends_with(": its deflated data does not inflate to its size"))
      << spoilt.problems[1];
  // Read where they lie, they give what they give whole.
  for (const char* name : {"store_attached.pst", "store_cyclic.pst", "store_ansi.pst",
                           "store_ost.ost", "store_crc.pst", "store_nested.pst"}) {
    SCOPED_TRACE(name);
    std::string pst = corpus(name);
    collected whole = read_bytes(pst, all_on);
    collected in_place = read_in_place(pst, all_on, pst.size());
    EXPECT_EQ(in_place.pieces, whole.pieces);
    EXPECT_EQ(in_place.problems, whole.problems);
  }
  // A budget spent inside a message names it, once.
  collected spent = read_bytes(corpus("store_attached.pst"), mail_on, 30);
  ASSERT_EQ(spent.problems.size(), 1u);
  EXPECT_TRUE(spent.problems[0].starts_with(inbox + "message 1: ")) << spent.problems[0];
  // A store of a version newer than any this reader knows is named as
  // not read.
  std::string newer = corpus("store_attached.pst");
  newer[10] = 40;
  collected unread = read_bytes(newer, mail_on);
  ASSERT_EQ(unread.problems.size(), 1u);
  EXPECT_EQ(unread.problems[0], ": not read: its header's version 40 is newer than any read");
}

TEST(StoreReader, DamagedIndexPage) {
  // One page of the block index damaged: each message whose blocks it
  // holds gives a problem naming it or its recipients, and everything
  // else is read.
  collected got = read_bytes(corpus("store_index.pst"), mail_on);
  SCOPED_TRACE(brief(got));
  ASSERT_FALSE(got.problems.empty());
  std::set<std::string> read, damaged;
  for (const auto& [part, text] : got.pieces)
    if (!part.ends_with("/recipients") &&
        text.find("Card 4111 1111 1111 1111") != std::string::npos)
      read.insert(part);
  for (const std::string& p : got.problems) {
    EXPECT_NE(p.find(": damaged: the block index page at 0x"), std::string::npos) << p;
    std::string message = p.substr(0, p.find(':'));
    if (message.ends_with("/recipients"))
      message.resize(message.size() - std::string_view("/recipients").size());
    damaged.insert(message);
  }
  EXPECT_GE(read.size(), 40u);
  std::set<std::string> every = read;
  every.insert(damaged.begin(), damaged.end());
  EXPECT_EQ(every.size(), 60u);
}

TEST(StoreReader, ChangedCopies) {
  // The shared store with a card in place of a message body's text, and
  // with its node index damaged (made by make_mail_archives.py).
  if (!std::filesystem::exists(std::string(KIVRANE_MAIL_ARCHIVES) + "/store_card.pst"))
    GTEST_SKIP() << "no shared samples beside this checkout: " << KIVRANE_SHARED_DOCUMENTS;
  const reader_case cases[] = {
      {"store_card.pst", mail_on, {"Top of Outlook data file/Drafts/message 1: " + card}, {}},
      {"store_card.pst", archives_on, {}, {}},
      {"store_damaged.pst", mail_on, {}, {": damaged"}},
  };
  for (const reader_case& c : cases)
    check(c);
}

}  // namespace
