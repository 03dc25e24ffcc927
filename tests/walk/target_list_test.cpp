#include "walk/target_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

// What a target of the list below should give back.
struct expected_target {
  std::string path;
  platform::file_id id;
  std::uint64_t size;
};

// Fills `list` with folders named in full (with and without a closing
// separator, and empty), a chain of subfolders deeper than the paths are
// usually built for, and many targets among them: some on another device
// than their folder, sizes past 4 GiB, an empty name and one larger than a
// block of names. Returns what each target should give back.
// `listed(n)` is told after each target, with the targets so far.
std::vector<expected_target> fill(walk::target_list& list,
                                  const std::function<void(std::size_t)>& listed = {}) {
  struct folder {
    std::uint32_t index;
    std::string path;
    platform::file_id id;
  };
  std::vector<folder> folders = {{list.add_folder("/search", {1, 2}), "/search", {1, 2}},
                                 {list.add_folder("/given/", {1, 3}), "/given/", {1, 3}},
                                 {list.add_folder("", {4, 5}), "", {4, 5}}};
  for (std::uint64_t depth = 0; depth < 100; ++depth) {
    const folder& parent = folders.back().path.empty() ? folders[0] : folders.back();
    const std::string name = "level " + std::to_string(depth);
    const platform::file_id id{1, 100 + depth};
    folders.push_back({list.add_subfolder(parent.index, name, id), parent.path + "/" + name, id});
  }
  std::vector<expected_target> expected;
  for (std::uint64_t i = 0; i < 100000; ++i) {
    const folder& f = folders[i % folders.size()];
    const std::string name = i == 7 ? "" : "file_" + std::to_string(i);
    const platform::file_id id{i % 1000 == 3 ? 9 : f.id.device, 1000000 + i};
    const std::uint64_t size = i % 5000 == 1 ? (std::uint64_t{5} << 30) + i : i;
    list.add(f.index, name, id, size);
    const std::string joined =
        f.path.empty() || f.path.back() == '/' ? f.path + name : f.path + "/" + name;
    expected.push_back({joined, id, size > 0xffffffffu ? 0xffffffffu : size});
    if (listed)
      listed(expected.size());
  }
  const std::string huge(3 << 20, 'h');
  list.add(folders[5].index, huge, {1, 7}, 1);
  expected.push_back({folders[5].path + "/" + huge, {1, 7}, 1});
  if (listed)
    listed(expected.size());
  return expected;
}

// The same list held in memory, wholly in a scratch file and partly in
// one gives back the same paths, identities and sizes; the scratch file
// has no name in its folder, and the list costs at most 20 bytes a target
// beside its name, whatever its folders' depth.
TEST(TargetList, ScratchFileHoldsWhatMemoryWould) {
  support::scratch dir;
  platform::folder scratch_folder;
  platform::file_id folder_id;
  ASSERT_EQ(platform::open_folder(dir.path, &scratch_folder, &folder_id), 0);
  struct row {
    const char* what;
    walk::storage storage;
    bool mapped;
  };
  const row rows[] = {
      {"in memory", {.memory = std::size_t{1} << 40, .scratch_folder = &scratch_folder}, false},
      {"no folder for the file", {.memory = 0, .scratch_folder = nullptr}, false},
      {"all in the file", {.memory = 0, .scratch_folder = &scratch_folder}, true},
      {"past 2 MiB in the file", {.memory = 2 << 20, .scratch_folder = &scratch_folder}, true},
  };
  for (const row& r : rows) {
    walk::target_list list(r.storage);
    const std::vector<expected_target> expected = fill(list);
    EXPECT_EQ(std::filesystem::is_empty(dir.path), true) << r.what;
    // Moved, as the walk hands it on.
    const walk::target_list moved = std::move(list);
    ASSERT_EQ(moved.size(), expected.size()) << r.what;
    std::string path;
    std::size_t names = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      moved.path(i, path);
      ASSERT_EQ(path, expected[i].path) << r.what << ", target " << i;
      ASSERT_EQ(moved.id(i), expected[i].id) << r.what << ", target " << i;
      ASSERT_EQ(moved.size(i), expected[i].size) << r.what << ", target " << i;
      names += moved.name(i).size();
    }
    EXPECT_EQ(moved.mapped_memory() > 0, r.mapped) << r.what;
    // Besides each block of names left part empty by the next name.
    EXPECT_LT(moved.memory(), names + expected.size() * 20 + (std::size_t{6} << 20)) << r.what;
  }
}

// One thread adds folders and targets while another reads those added
// before the count it last learnt: every path, identity and size read is
// the one added, blocks and chunks never moving under the reader (the
// threads stage runs it under ThreadSanitizer).
TEST(TargetList, ReadWhileItGrows) {
  walk::target_list list;
  std::vector<expected_target> expected;
  {
    walk::target_list whole;
    expected = fill(whole);
  }
  std::atomic<std::size_t> added{0};
  std::thread adder([&] {
    const std::vector<expected_target> again = fill(list, [&](std::size_t n) { added.store(n); });
    ASSERT_EQ(again.size(), expected.size());
  });
  std::string path;
  for (std::size_t read = 0; read < expected.size();) {
    const std::size_t n = added.load();
    for (; read < n; ++read) {
      list.path(read, path);
      ASSERT_EQ(path, expected[read].path) << read;
      ASSERT_EQ(list.id(read), expected[read].id) << read;
      ASSERT_EQ(list.size(read), expected[read].size) << read;
    }
  }
  adder.join();
}

}  // namespace
