// The notices of command-line mode: the built-in texts with their
// placeholders filled, what is printed, and the customisation files that
// replace the start and closing notices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "config/customisations.h"
#include "support.h"
#include "ui/user.h"

namespace {

const std::string start_text =
    "This application will search your computer to find confidental information such as social "
    "security and credit card numbers. During this search there may be periods of inactivity. "
    "Please be patient. Click OK to continue";

// The settings of a command-line run that writes `type` to `path_to_results`.
run::settings asked(run::report_type type, const std::string& path_to_results) {
  return {.mode = run::mode::command_line,
          .search_path = "/data",
          .path_to_results = path_to_results,
          .report_type = type,
          .search = run::search::both};
}

const std::string advice =
    "Examine the reports carefully. If suspect files were found, verify that they do indeed "
    "contain sensitive numbers. If they do and you no longer need them, please securely delete "
    "the files. If you need the files, please store them in a secure location and encrypt "
    "them.\n\nDelete the reports when you are finished.";

// Runs the test body with a scratch folder as the working directory, where
// the customisation files are looked up.
class UserNotices : public ::testing::Test {
 protected:
  // What `call` writes to standard output.
  static std::string printed(const std::function<void()>& call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
  }

  support::in_scratch here;
  const support::scratch& dir = here.dir;
};

TEST_F(UserNotices, BuiltInTextsFillTheirPlaceholders) {
  struct row {
    std::string name, got, want;
  };
  const row rows[] = {
      {"start", user::start_notice(), start_text},
      {"step 5", user::step5_question("/home/ann/My Files"),
       "Step 5 The selected Location will now be scanned for sensitive numbers. Would you like "
       "to continue?\n\n/home/ann/My Files"},
      {"closing html", user::closing_notice(run::report_type::web_page, "/tmp/out"),
       "\nThe reports Vantrel.html and Vantrel.txt are located here:\n\n/tmp/out\n\n" + advice},
      {"closing csv, path with %s",
       user::closing_notice(run::report_type::spreadsheet, "/tmp/o%s\xe9"),
       "\nThe reports Vantrel.csv and Vantrel.txt are located here:\n\n/tmp/o%s\xe9\n\n" + advice},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.got, r.want) << r.name;
}

TEST_F(UserNotices, CommandLineModePrintsTheNoticesWithANewline) {
  EXPECT_EQ(printed([] {
              user::wait(run::mode::command_line, customisations::read("wait_message.txt"));
            }),
            start_text + "\n");
  EXPECT_EQ(printed([] {
              user::end(asked(run::report_type::spreadsheet, "/r"),
                        customisations::read("end_message.txt"));
            }),
            user::closing_notice(run::report_type::spreadsheet, "/r") + "\n");
}

TEST_F(UserNotices, CustomisationFilesReplaceTheNoticesUnchanged) {
  // Placeholders, trailing newlines and bytes that are no UTF-8 stay as
  // written.
  const std::string wait_text = "Scan of %s by IT.\nPress OK.\n\xff";
  const std::string end_text = "Done: see Vantrel.%s\n\n";
  support::write_file(dir / "wait_message.txt", wait_text);
  support::write_file(dir / "end_message.txt", end_text);
  EXPECT_EQ(printed([] {
              user::wait(run::mode::command_line, customisations::read("wait_message.txt"));
            }),
            wait_text + "\n");
  EXPECT_EQ(printed([] {
              user::end(asked(run::report_type::web_page, "/r"),
                        customisations::read("end_message.txt"));
            }),
            end_text + "\n");

  support::write_file(dir / "wait_message.txt", "");
  EXPECT_EQ(printed([] {
              user::wait(run::mode::command_line, customisations::read("wait_message.txt"));
            }),
            "\n")
      << "an empty file";
}

TEST_F(UserNotices, CommandLineModeAsksNothing) {
  // A Step 5 replacement is never shown in command-line mode.
  support::write_file(dir / "status_message.txt", "Custom status");
  EXPECT_EQ(printed([] {
              user::proceed(asked(run::report_type::web_page, "/r"),
                            customisations::read("status_message.txt"));
            }),
            "");
}

}  // namespace
