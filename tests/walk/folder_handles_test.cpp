#include "walk/folder_handles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "support.h"

namespace {

std::shared_ptr<walk::folder_node> node_of(std::shared_ptr<const walk::folder_node> parent,
                                           const std::string& name, const std::string& path,
                                           walk::folder_handles& handles) {
  platform::file_id id;
  EXPECT_TRUE(platform::identify(path, &id)) << path;
  return std::make_shared<walk::folder_node>(std::move(parent), name, id, &handles);
}

// With one handle kept, a folder whose handle was closed is opened again
// from its nearest kept ancestor or the search folder's path, step by step
// by the identities listed: the same folder while it is there, a refusal
// naming no error once a folder on the way was replaced, an error once it
// is gone.
TEST(FolderHandles, ReopenedByTheWayListed) {
  support::scratch dir;
  std::filesystem::create_directories(dir / "top/a/b");
  walk::folder_handles handles({.kept = 1, .holders = 1});
  const walk::folder_handles::turn turn(handles);
  auto top = node_of(nullptr, dir / "top", dir / "top", handles);
  auto a = node_of(top, "a", dir / "top/a", handles);
  auto b = node_of(a, "b", dir / "top/a/b", handles);
  std::shared_ptr<platform::folder> open;
  bool changed = true;
  ASSERT_EQ(handles.open(*b, &open, &changed), 0);
  EXPECT_FALSE(changed);
  ASSERT_TRUE(open && open->is_open());
  // The one kept handle is now top's: b's is closed once let go.
  ASSERT_EQ(handles.open(*top, &open, &changed), 0);
  ASSERT_EQ(handles.open(*b, &open, &changed), 0);
  EXPECT_FALSE(changed);
  platform::file_id id;
  platform::folder again;
  ASSERT_EQ(platform::open_subfolder(*open, ".", &again, &id), 0);
  EXPECT_EQ(id, b->id);

  ASSERT_EQ(handles.open(*top, &open, &changed), 0);
  open.reset();
  ASSERT_EQ(std::rename((dir / "top/a").c_str(), (dir / "moved").c_str()), 0);
  std::filesystem::create_directories(dir / "top/a/b");
  EXPECT_EQ(handles.open(*b, &open, &changed), 0);
  EXPECT_TRUE(changed);
  std::filesystem::remove_all(dir / "top/a");
  EXPECT_EQ(handles.open(*b, &open, &changed), ENOENT);
}

// The bounds leave room under a tight limit and share it among no more
// threads than can each hold two handles; with room for every thread,
// none waits for a turn.
TEST(FolderHandles, BoundsFitTheLimit) {
  struct row {
    std::size_t limit;
    unsigned threads;
    std::size_t kept;
    unsigned holders;
  };
  const row rows[] = {
      {0, 16, 1024, 0}, {64, 1, 30, 0}, {64, 16, 16, 8},
      {40, 16, 4, 2},   {8, 4, 2, 1},   {1u << 20, 256, 1024, 0},
  };
  for (const row& r : rows) {
    const auto b = walk::folder_handles::for_limit(r.limit, r.threads);
    EXPECT_EQ(b.kept, r.kept) << r.limit << ", " << r.threads;
    EXPECT_EQ(b.holders, r.holders) << r.limit << ", " << r.threads;
    const std::size_t holding = b.holders == 0 ? r.threads : b.holders;
    if (r.limit > 36) {
      EXPECT_LE(b.kept + 2 * holding + 32, r.limit) << r.limit << ", " << r.threads;
    }
  }
}

}  // namespace
