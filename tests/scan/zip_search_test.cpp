// Zip archives in the scan: members in directory order, passed-over
// entries, and every way an archive fails ending only its own search.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scan/block_search.h"
#include "scan/scan_internal.h"
#include "scan_fixture.h"
#include "support.h"

namespace {

struct member {
  std::string name;
  std::string content;
  bool folder = false;
  bool stored = false;
  bool encrypted = false;
};

// The bytes of a zip archive holding `members` in order, made by libzip.
std::string zip_bytes(const std::vector<member>& members) {
  support::scratch tmp;
  std::string path = tmp / "made.zip";
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (archive == nullptr)
    throw std::runtime_error("zip_open failed");
  for (const member& m : members) {
    if (m.folder) {
      zip_dir_add(archive, m.name.c_str(), 0);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, m.content.data(), m.content.size(), 0);
    zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, 0);
    if (index < 0)
      throw std::runtime_error("zip_file_add failed");
    if (m.stored)
      zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    if (m.encrypted && zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "secret") != 0) {
      throw std::runtime_error("zip_file_set_encryption failed");
    }
  }
  if (zip_close(archive) != 0)
    throw std::runtime_error("zip_close failed");
  return support::read_file(path);
}

// Overwrites a little-endian field of `name`'s local header (at
// `local_at`) and central directory entry (at `central_at`).
void patch(std::string& zip, const std::string& name, std::size_t local_at, std::size_t central_at,
           std::uint32_t value, int width) {
  auto put = [&](std::size_t at) {
    for (int i = 0; i < width; ++i)
      zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  struct header {
    const char* signature;
    std::size_t name_at;
    std::size_t field_at;
  };
  for (header h : {header{"PK\3\4", 30, local_at}, header{"PK\1\2", 46, central_at}}) {
    for (std::size_t at = zip.find(h.signature); at != std::string::npos;
         at = zip.find(h.signature, at + 1)) {
      if (zip.compare(at + h.name_at, name.size(), name) == 0)
        put(at + h.field_at);
    }
  }
}

void set_uncompressed_size(std::string& zip, const std::string& name, std::uint32_t size) {
  patch(zip, name, 22, 24, size, 4);
}

void set_method(std::string& zip, const std::string& name, std::uint16_t method) {
  patch(zip, name, 8, 10, method, 2);
}

// The exceptions-log lines whose path and tag are `path` and `tag`.
std::vector<std::string> lines_for(const std::string& log, const std::string& path,
                                   const std::string& tag) {
  std::vector<std::string> found;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = log.substr(start, end - start);
    if (line.ends_with(" " + path + " " + tag))
      found.push_back(line);
  }
  return found;
}

const std::string card_a = "4222222222222";
const std::string card_b = "5177777777777771";
const std::string card_c = "6577777777777775";
const std::string card_d = "3577777777777772";

TEST(ScanZip, MembersInDirectoryOrderUnderTheArchivesPath) {
  scan_fixture f;
  std::string inner = zip_bytes({{"c.txt", "in the inner archive " + card_c + ".", false, true}});
  f.put("arch.doc", zip_bytes({
                        {"a.txt", "first " + card_a + ". then 123-45-6789."},
                        {"dir/", "", true},
                        {"empty.txt", ""},
                        {"b.txt", std::string(250, '.') + card_b + "."},
                        {"inner.zip", inner, false, true},
                    }));
  f.put("later.txt", "and " + card_d + std::string(60, '.'));
  EXPECT_EQ(f.scan({"arch.doc", "later.txt"}), f.progress(2, 2));
  EXPECT_EQ(f.details(), "\n\n" + f.in("arch.doc") +
                             " \n422222***2222\n517777******7771\n657777******7775\n"
                             "\n\n" +
                             f.in("later.txt") + " \n357777******7772\n");
  EXPECT_EQ(f.skip_log(), f.in("arch.doc") + " 123456789 \tSkipped Number\n");
  EXPECT_EQ(f.exceptions(), "");
  EXPECT_EQ(f.suspect_count(f.in("arch.doc")), 3u);
}

TEST(ScanZip, DamagedMemberIsPassedOverAndTheNextSearched) {
  scan_fixture f;
  // Stored members: were the archive searched again as text after the
  // damaged one, the others would be counted twice.
  std::string zip = zip_bytes({
      {"a.txt", " " + card_a + " ", false, true},
      {"b.txt", " " + card_b + " ", false, true},
      {"c.txt", " " + card_c + " ", false, true},
      {"d.txt", " " + card_d + " ", false, true},
  });
  // Stored data: changing a byte of c.txt breaks its checksum.
  zip[zip.find(card_c) + 3] = '0';
  f.put("damaged.zip", zip);
  f.put("next.txt", " " + card_d + std::string(60, ' '));
  f.scan({"damaged.zip", "next.txt"});
  EXPECT_EQ(f.details(), "\n\n" + f.in("damaged.zip") +
                             " \n422222***2222\n517777******7771\n357777******7772\n" + "\n\n" +
                             f.in("next.txt") + " \n357777******7772\n");
  EXPECT_EQ(f.suspect_count(f.in("damaged.zip")), 3u);
  std::string log = f.exceptions();
  auto lines = lines_for(log, f.in("damaged.zip"), "is_zipfile");
  ASSERT_EQ(lines.size(), 1u) << log;
  EXPECT_NE(lines[0].find("c.txt"), std::string::npos) << lines[0];
  EXPECT_EQ(log, lines[0] + "\n");
}

TEST(ScanZip, FileThatCannotBeOpenedAsAnArchiveIsSearchedAsText) {
  scan_fixture f;
  // An end record pointing at a directory that is not there.
  const std::string record("PK\5\6\0\0\0\0\1\0\1\0\56\0\0\0\0\0\0\0\0\0", 22);
  f.put("fake.txt", card_a + " " + std::string(60, '.') + record);
  // Larger than one read block, a number across its edge.
  constexpr std::size_t block = scan::detail::read_block_size;
  std::string large(block + 1000, '.');
  large.replace(0, card_b.size(), card_b);
  large.replace(block - 8, card_c.size(), card_c);
  f.put("large.txt", large + record);
  // A real archive cut in half, its end record kept: the data of its
  // stored first member is plain text.
  std::string zip = zip_bytes(
      {{"a.txt", " " + card_d + ".", false, true}, {"b.txt", std::string(300, '.'), false, true}});
  f.put("cut.zip", zip.substr(0, zip.size() / 2) + zip.substr(zip.size() - 22));
  EXPECT_EQ(f.scan({"fake.txt", "large.txt", "cut.zip"}), f.progress(3, 3));
  std::string log = f.exceptions();
  for (const char* name : {"fake.txt", "large.txt", "cut.zip"})
    EXPECT_EQ(lines_for(log, f.in(name), "is_zipfile").size(), 1u) << name << "\n" << log;
  EXPECT_EQ(log.find("most_other_files"), std::string::npos) << log;
  EXPECT_EQ(f.details(), "\n\n" + f.in("fake.txt") + " \n422222***2222\n" + "\n\n" +
                             f.in("large.txt") + " \n517777******7771\n657777******7775\n" +
                             "\n\n" + f.in("cut.zip") + " \n357777******7772\n");
  EXPECT_EQ(f.suspect_count(f.in("large.txt")), 2u);
}

long peak_kib() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ScanZip, MemberTooLargeToHoldEndsTheArchiveWithoutGrowingMemory) {
  scan_fixture f;
  std::string bomb = zip_bytes({
      {"a.txt", " " + card_a + " "},
      {"bomb.txt", std::string(100000, '0')},
      {"c.txt", " " + card_c + " "},
  });
  set_uncompressed_size(bomb, "bomb.txt", 0xfffffff0u);
  f.put("bomb.zip", bomb);
  // Honest sizes, but the second member is beyond this run's size limit.
  f.put("big.zip", zip_bytes({{"a.txt", " " + card_b + " "}, {"b.txt", std::string(5000, ' ')}}));
  long before = peak_kib();
  f.scan({"bomb.zip", "big.zip"}, run::search::both, 4096);
  EXPECT_LT(peak_kib() - before, 64 * 1024) << "peak memory grew, in KiB";
  std::string log = f.exceptions();
  auto bomb_lines = lines_for(log, f.in("bomb.zip"), "is_zipfile");
  ASSERT_EQ(bomb_lines.size(), 1u) << log;
  EXPECT_NE(bomb_lines[0].find("4294967280 bytes too large to hold in memory"), std::string::npos)
      << bomb_lines[0];
  auto big_lines = lines_for(log, f.in("big.zip"), "is_zipfile");
  ASSERT_EQ(big_lines.size(), 1u) << log;
  EXPECT_NE(big_lines[0].find("too large to hold in memory (limit 4096 bytes)"), std::string::npos)
      << big_lines[0];
  EXPECT_EQ(f.details(), "\n\n" + f.in("bomb.zip") + " \n422222***2222\n\n\n" + f.in("big.zip") +
                             " \n517777******7771\n");
}

TEST(ScanZip, MemberLargerThanDeclaredEndsTheArchive) {
  scan_fixture f;
  std::string zip =
      zip_bytes({{"a.txt", std::string(5000, ' ') + card_a + " "}, {"b.txt", " " + card_b + " "}});
  set_uncompressed_size(zip, "a.txt", 100);
  f.put("lying.zip", zip);
  // Found out blocks after a number: nothing of the member is reported.
  std::string later = zip_bytes(
      {{"a.txt", " " + card_a + " " + std::string(300000, ' ')}, {"b.txt", " " + card_b + " "}});
  set_uncompressed_size(later, "a.txt", 200000);
  f.put("lying_later.zip", later);
  f.scan({"lying.zip", "lying_later.zip"});
  std::string log = f.exceptions();
  auto lines = lines_for(log, f.in("lying.zip"), "is_zipfile");
  ASSERT_EQ(lines.size(), 1u) << log;
  EXPECT_NE(lines[0].find("larger than its declared size of 100 bytes"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines_for(log, f.in("lying_later.zip"), "is_zipfile").size(), 1u) << log;
  EXPECT_EQ(f.details(), "");
}

// What searching an archive gives: its lines, its count and the text of
// the failure that ended it, if any.
struct archive_search {
  std::string details;
  std::string skip;
  std::string exceptions;
  std::uint64_t count = 0;
  std::string ended;
  bool operator==(const archive_search&) const = default;
};

// Searches the members of `zip` whose data begins in `range` with a state
// like `base` of its own, as a thread of the scan does; sets `*goes_on` to
// whether the archive goes on past the range.
archive_search search_range(const scan::detail::scan_state& base, const std::string& zip,
                            scan::detail::member_range range, bool* goes_on) {
  scan::detail::scan_state state = scan::detail::scan_like(base);
  archive_search got;
  try {
    *goes_on = scan::detail::search_archive(state, -1, zip.data(), zip.size(), "a.zip", range);
  } catch (const scan::detail::archive_error& e) {
    got.ended = e.what();
    *goes_on = false;
  }
  got.details = state.out.details;
  got.skip = state.out.skip;
  got.exceptions = state.out.exceptions;
  got.count = state.out.count;
  return got;
}

// An archive searched in consecutive ranges of its members, each on a
// state of its own and taken up to the first that ends the archive, gives
// what one search of the whole gives: the members in order, a member that
// cannot be read passed over, and the same end, in whichever range it
// falls, for a member beyond the size limit, one larger than it declares,
// and the inflation budget.
TEST(ScanZip, ArchiveSearchedInRangesGivesTheWholeSearch) {
  constexpr std::uint64_t limit = 4096;
  std::vector<member> members;
  for (int i = 0; i < 24; ++i) {
    std::string text = " " + (i % 3 == 0 ? card_a : card_b) + " 123456789 ";
    text += std::string(i * 37 % 300, i % 2 == 0 ? 'x' : ' ');
    members.push_back({"m" + std::to_string(i) + ".txt", text, false, i % 4 == 1});
  }
  members.insert(members.begin() + 5, {"folder/", "", true});
  members.insert(members.begin() + 9, {"empty.txt", ""});
  const std::string plain = zip_bytes(members);
  std::string unreadable = plain;
  set_method(unreadable, "m5.txt", 6);
  std::string too_large = plain;
  set_uncompressed_size(too_large, "m15.txt", limit + 1);
  std::string longer = plain;
  set_uncompressed_size(longer, "m12.txt", 3);
  // Twelve members of 3900 bytes: the eleventh passes ten times the limit.
  std::vector<member> big(12, member{"", std::string(3900, ' ') + card_c + " "});
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i].name = "big" + std::to_string(i) + ".txt";
  const std::string budget = zip_bytes(big);
  const struct {
    const char* what;
    const std::string& zip;
    const char* ended;
  } rows[] = {
      {"plain", plain, ""},
      {"unreadable member", unreadable, ""},
      {"member beyond the limit", too_large, "too large to hold in memory"},
      {"member larger than declared", longer, "larger than its declared size"},
      {"inflation budget", budget, "inflate to more than 40960 bytes together"},
  };
  scan_fixture f;
  const scan::detail::scan_state base =
      scan::detail::start_scan(f.tables, f.skipped, run::search::both, nullptr, limit);
  for (const auto& r : rows) {
    bool goes_on = false;
    const archive_search whole = search_range(base, r.zip, {}, &goes_on);
    EXPECT_NE(whole.count, 0u) << r.what;
    EXPECT_EQ(whole.ended.empty(), *r.ended == '\0') << r.what << ": " << whole.ended;
    EXPECT_NE(whole.ended.find(r.ended), std::string::npos) << r.what << ": " << whole.ended;
    for (std::uint64_t step : {1, 50, 400, 1000, 5000}) {
      archive_search parts;
      for (std::uint64_t begin = 0; begin < r.zip.size(); begin += step) {
        const scan::detail::member_range range{
            begin, begin + step >= r.zip.size() ? scan::detail::text_end : begin + step};
        const archive_search got = search_range(base, r.zip, range, &goes_on);
        parts.details += got.details;
        parts.skip += got.skip;
        parts.exceptions += got.exceptions;
        parts.count += got.count;
        parts.ended = got.ended;
        if (!goes_on)
          break;
      }
      EXPECT_EQ(parts, whole) << r.what << ", ranges of " << step;
    }
  }
}

TEST(ScanZip, EncryptedAndUnsupportedMembersArePassedOver) {
  scan_fixture f;
  if (zip_encryption_method_supported(ZIP_EM_AES_256, 1) == 0) {
    GTEST_SKIP() << "libzip without AES";
  }
  f.put("locked.zip", zip_bytes({{"a.txt", " " + card_a + " "},
                                 {"b.txt", " " + card_b + " ", false, false, true},
                                 {"c.txt", " " + card_c + " "}}));
  std::string imploded =
      zip_bytes({{"a.txt", " " + card_d + " "}, {"b.txt", " " + card_b + " ", false, true}});
  set_method(imploded, "b.txt", 6);
  f.put("imploded.zip", imploded);
  f.scan({"locked.zip", "imploded.zip"});
  std::string log = f.exceptions();
  EXPECT_EQ(lines_for(log, f.in("locked.zip"), "is_zipfile").size(), 1u) << log;
  EXPECT_EQ(lines_for(log, f.in("imploded.zip"), "is_zipfile").size(), 1u) << log;
  EXPECT_EQ(f.details(), "\n\n" + f.in("locked.zip") + " \n422222***2222\n657777******7775\n\n\n" +
                             f.in("imploded.zip") + " \n357777******7772\n");
}

TEST(ScanZip, ArchiveLargerThanOneReadBlock) {
  scan_fixture f;
  std::string filler;
  for (std::uint32_t x = 1; filler.size() < 700000; x = x * 1103515245u + 12345u) {
    filler += static_cast<char>('a' + (x >> 16) % 26);
  }
  f.put("large.zip", zip_bytes({{"a.txt", filler + " " + card_a + " ", false, true},
                                {"b.txt", " " + card_b + ". " + filler, false, true}}));
  f.scan({"large.zip"});
  EXPECT_EQ(f.exceptions(), "");
  EXPECT_EQ(f.details(), "\n\n" + f.in("large.zip") + " \n422222***2222\n517777******7771\n");
}

}  // namespace
