// The console form of what a run shows while it works: its lines on
// standard output and the end of a run without the area table.
#include "base/progress.h"
#include "ui/progress_views.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ConsoleProgress, PrintsTheWalkAndEveryFile) {
  std::unique_ptr<progress::view> shown = progress::console();
  testing::internal::CaptureStdout();
  shown->walk_started();
  shown->scan_started(12);
  shown->file(1, 12);
  shown->file(12, 12);
  shown->scan_ended();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Building file list... please wait.\n"
            "Searching file 1 of 12\n"
            "Searching file 12 of 12\n");
}

TEST(ConsoleProgress, AreaTableUnavailableEndsWithStatus1AndTheReason) {
  run_end end = progress::console()->areas_unavailable("No table.");
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "Error - No table.");
}

TEST(Progress, FormForEachMode) {
  testing::internal::CaptureStdout();
  progress::for_mode(run::mode::command_line)->walk_started();
  // The dialog form shows nothing for the walk, and needs no display for it.
  progress::for_mode(run::mode::dialogs)->walk_started();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Building file list... please wait.\n");
}

}  // namespace
