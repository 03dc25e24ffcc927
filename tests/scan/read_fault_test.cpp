// A target that a reader reads in place (a compressed tar, a store) whose
// reads fail midway, as a failing disk gives it (platform::read_fault):
// the file gets one exceptions-log line, what was read before the fault is
// searched, and the run goes on to the next file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "scan_fixture.h"
#include "support.h"

namespace {

// Sets the fault for its lifetime, so that a failed test leaves none.
struct fault_set {
  explicit fault_set(const platform::read_fault& fault) { platform::set_read_fault(fault); }
  ~fault_set() { platform::clear_read_fault(); }
  fault_set(const fault_set&) = delete;
  fault_set& operator=(const fault_set&) = delete;
};

// The lines of `text` that hold `part`.
std::size_t lines_with(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    if (text.substr(start, end - start).find(part) != std::string::npos)
      ++count;
    start = end + 1;
  }
  return count;
}

TEST(ReadFault, ArchiveAndStoreReadInPlace) {
  constexpr std::uint64_t end = UINT64_MAX;
  struct fault_case {
    const char* file;
    // The bytes whose reads fail, [from, to): past the first members or
    // messages.
    std::uint64_t from;
    std::uint64_t to;
    // A number the members or messages before the fault hold, masked as
    // the details show it ("" when none is readable), and one only after
    // it ("" when there is none).
    const char* before;
    const char* after;
  };
  const fault_case cases[] = {
      // a_note.txt's card, then b_long.txt whose Amex ends it.
      {"long.tar.gz", 20000, end, "4111 11** **** 1111", "3782 82**** *0005"},
      // The same two files in a zip, a stretch of b_long.txt's data failing.
      {"long.zip", 20000, 24096, "4111 11** **** 1111", "3782 82**** *0005"},
      // The same, failing to the end, the central directory with it: the
      // archive cannot be opened, and its raw bytes up to the fault hold
      // no number in the clear.
      {"long.zip", 20000, end, "", "3782 82**** *0005"},
      // The store's blocks lie in its first half, the card in a body.
      {"store_card.pst", 200000, end, "4111 11** **** 1111", ""},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = std::string(KIVRANE_MAIL_ARCHIVES) + "/" + c.file;
    // The store is changed from the shared samples, which may be absent.
    if (!std::filesystem::exists(source))
      continue;
    scan_fixture f;
    f.formats = {false, false, false, true, true};
    f.put(c.file, support::read_file(source));
    f.put("next.txt", "Card 5555 5555 5555 4444\n");
    platform::file_id id;
    ASSERT_TRUE(platform::identify(f.in(c.file), &id));
    {
      fault_set fault({.id = id, .from = c.from, .to = c.to, .error = EIO});
      f.scan({c.file, "next.txt"});
    }
    const std::string exceptions = f.exceptions();
    EXPECT_EQ(lines_with(exceptions, c.file), 1u) << exceptions;
    EXPECT_NE(exceptions.find(platform::error_text(EIO, f.in(c.file))), std::string::npos)
        << exceptions;
    const std::string details = f.details();
    if (*c.before != '\0') {
      EXPECT_NE(details.find(c.before), std::string::npos) << details;
    }
    if (*c.after != '\0') {
      EXPECT_EQ(details.find(c.after), std::string::npos) << details;
    }
    EXPECT_EQ(f.suspect_count(f.in("next.txt")), 1u) << f.summary();
  }
}

}  // namespace
