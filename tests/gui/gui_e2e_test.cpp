// Runs the built kivrane with no arguments on a private X display and
// answers its dialogs from the keyboard as a person would: every refusal
// ends the run with status 0 and an untouched report folder, and answered
// dialogs lead to the reports. Each dialog is found by its title and
// photographed into the artifacts folder. Command-line mode runs with no
// display at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>

#include "session.h"
#include "support.h"
#include "ui/user.h"

namespace {

namespace fs = std::filesystem;

const std::string banner = "Vantrel is running ... Please do not close this window.\n";
const std::string start_title = "Vantrel 1.15 Start";
const std::string step1_title = "Vantrel 1.15 - Search For?";
const std::string step2_title = "Vantrel 1.15 - Select Report Type";
// GTK shows a folder chooser's message as its title.
const std::string step3_title = "Step 3 Vantrel 1.15 - Choose the folder to search in";
const std::string step4_title =
    "Step 4 Vantrel 1.15 - Browse for folder in which to save the results, Select, highlight "
    "and click on the folder to save the search results in.";
const std::string plain_title = "Vantrel 1.15";  // Step 5, the error boxes, the closing notice
const std::string area_error_title = "Kivrane 1.15 - Error";

// A file of the search folder with one SSN and one card number, long
// enough for the walk to list it.
const std::string findings =
    "Staff list, do not share.\nAnn Smith SSN 234-56-7891\nCard 4111 1111 1111 1111 exp 09/29\n";

// One dialog of a run: the title it must have, and what the person does
// once it has the focus.
struct step {
  std::string title;
  std::function<void()> answer;
};

void press(const std::string& names) {
  gui_session::keys(names);
}

// Types `path` into a folder chooser's location field and accepts it.
std::function<void()> choose(const std::string& path) {
  return [path] {
    press("ctrl+l");
    gui_session::type(path);
    press("Return");
  };
}

// Types `path`, then removes the folder before accepting it.
std::function<void()> choose_vanishing(const std::string& path) {
  return [path] {
    press("ctrl+l");
    gui_session::type(path);
    fs::remove(path);
    press("Return");
  };
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class DialogRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      gui_session::start();
    } catch (const std::exception& e) {
      session_error = e.what();
    }
  }
  static void TearDownTestSuite() { gui_session::stop(); }

  void SetUp() override {
    ASSERT_TRUE(session_error.empty())
        << session_error << " (the dialog tests need Xvfb, openbox, xdotool and imagemagick)";
  }

  // Runs kivrane with no arguments in `cwd` and answers `steps` in order,
  // photographing each dialog as `<name>-<n>.png`. Fails the test when a
  // dialog does not come or the run does not end after the last one.
  // `program` is the kivrane to run, `env` more of its environment.
  support::result drive(const std::string& name, const std::string& cwd,
                        const std::vector<step>& steps,
                        const std::string& program = support::kivrane_binary(),
                        std::map<std::string, std::string> env = {}) {
    env["DISPLAY"] = gui_session::display();
    auto run = std::async(std::launch::async, [program, cwd, env] {
      return support::run_command({program}, cwd, env, 120);
    });
    std::vector<std::string> seen;
    std::string shots = std::string(KIVRANE_ARTIFACTS) + "/gui/" + name + "-";
    bool stuck = false;
    try {
      for (std::size_t i = 0; i < steps.size(); ++i) {
        // The toolkit's first start on a fresh machine may build its caches.
        std::string id = gui_session::await(steps[i].title, seen, i == 0 ? 45 : 20);
        seen.push_back(id);
        gui_session::activate(id);
        gui_session::screenshot(shots + std::to_string(i + 1) + ".png");
        EXPECT_EQ(gui_session::title_of(id), steps[i].title) << name;
        steps[i].answer();
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what() << "; showing " << gui_session::visible_titles();
      stuck = true;
    }
    if (!stuck && run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": the run did not end after its last dialog; showing "
                    << gui_session::visible_titles();
      stuck = true;
    }
    if (stuck) {
      // Taking the display away ends a run that waits on a dialog.
      gui_session::screenshot(shots + "stuck.png");
      gui_session::stop();
      gui_session::start();
    }
    return run.get();
  }

  static std::string session_error;
};

std::string DialogRun::session_error;

TEST_F(DialogRun, AnsweredDialogsLeadToTheFindingsReport) {
  support::web_server server(support::standard_areas());
  support::scratch dir;
  // A name with a blank and letters beyond ASCII, typed into the chooser.
  const std::string in = dir / "Staff files \u00e9t\u00e9";
  const std::string out = dir / "reports";
  support::write_file(in + "/staff.txt", findings);
  fs::create_directories(out);

  support::result r = drive("findings", dir.path,
                            {{start_title, [] { press("Return"); }},
                             {step1_title, [] { press("Down Down Return"); }},
                             {step2_title, [] { press("Return"); }},
                             {step3_title, choose(in)},
                             {step4_title, choose(out)},
                             {plain_title, [] { press("Return"); }},
                             {plain_title, [] { press("Return"); }}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(server.area_requests(), 1);
  EXPECT_EQ(names_in(out), (std::vector<std::string>{".Vantrel_exceptions.txt", ".Vantrel_skip.txt",
                                                     "Vantrel.html", "Vantrel.txt"}));
  std::string report = support::read_file(out + "/Vantrel.html");
  EXPECT_NE(report.find(in + "/staff.txt"), std::string::npos) << report;
  EXPECT_NE(report.find("SSNs + CCNs"), std::string::npos) << report;
  std::string details = support::read_file(out + "/Vantrel.txt");
  EXPECT_NE(details.find(in + "/staff.txt"), std::string::npos) << details;
}

TEST_F(DialogRun, SpreadsheetReportOfAnEmptyFolder) {
  // No targets: the progress dialog is made with a maximum of 0 and
  // destroyed again, and the report is still written.
  support::web_server server(support::standard_areas());
  support::scratch dir;
  const std::string in = dir / "empty";
  const std::string out = dir / "reports";
  fs::create_directories(in);
  fs::create_directories(out);

  support::result r = drive("empty", dir.path,
                            {{start_title, [] { press("Return"); }},
                             {step1_title, [] { press("Return"); }},
                             {step2_title, [] { press("Down Return"); }},
                             {step3_title, choose(in)},
                             {step4_title, choose(out)},
                             {plain_title, [] { press("Return"); }},
                             {plain_title, [] { press("Return"); }}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner);
  EXPECT_TRUE(fs::exists(out + "/Vantrel.csv"));
  EXPECT_FALSE(fs::exists(out + "/Vantrel.html"));
}

TEST_F(DialogRun, CustomisationFilesReplaceTheNotices) {
  // The files' texts are shown alone (see the screenshots): Step 5 without
  // the search folder, the closing notice without the report folder.
  support::web_server server(support::standard_areas());
  support::scratch dir;
  const std::string in = dir / "search";
  const std::string out = dir / "reports";
  support::write_file(in + "/staff.txt", findings);
  fs::create_directories(out);
  support::write_file(dir / "wait_message.txt", "Custom start notice from IT.");
  support::write_file(dir / "status_message.txt", "Custom Step 5: scan the share now?");
  support::write_file(dir / "end_message.txt", "Custom closing notice: call IT on 555.");

  support::result r = drive("custom", dir.path,
                            {{start_title, [] { press("Return"); }},
                             {step1_title, [] { press("Return"); }},
                             {step2_title, [] { press("Return"); }},
                             {step3_title, choose(in)},
                             {step4_title, choose(out)},
                             {plain_title, [] { press("Return"); }},
                             {plain_title, [] { press("Return"); }}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner);
  EXPECT_TRUE(fs::exists(out + "/Vantrel.html"));
}

// What the recording dialog module logged of the progress dialog.
struct progress_update {
  int value;
  long long micros;
  std::string message;
};
struct progress_log {
  int maximum = -1;
  std::vector<progress_update> updates;
  bool ended = false;  // the last call was the end
};

progress_log read_progress_log(const std::string& path) {
  progress_log log;
  std::istringstream lines(support::read_file(path));
  std::string line, word;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    fields >> word;
    if (word == "start") {
      fields >> log.maximum;
    } else if (word == "update") {
      progress_update u{};
      fields >> u.value >> u.micros;
      fields.get();
      std::getline(fields, u.message);
      log.updates.push_back(u);
    }
  }
  log.ended = word == "end";
  return log;
}

// `bytes` with every scan timestamp, such as Fri_Dec_18_2026_06_18_11_PM,
// replaced by "TIME".
std::string without_timestamps(const std::string& bytes) {
  static const std::string shape = "Aaa_Aaa_00_0000_00_00_00_AM";
  auto fits = [&bytes](std::size_t at) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[at + i]);
      const bool ok = shape[i] == 'A'   ? std::isupper(c) != 0
                      : shape[i] == 'a' ? std::islower(c) != 0
                      : shape[i] == '0' ? std::isdigit(c) != 0
                                        : c == shape[i];
      if (!ok)
        return false;
    }
    return true;
  };
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (at + shape.size() <= bytes.size() && fits(at)) {
      out += "TIME";
      at += shape.size();
    } else {
      out += bytes[at++];
    }
  }
  return out;
}

// The run files of `folder` by name, the scan timestamp replaced.
std::map<std::string, std::string> run_files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : names_in(folder))
    files[name] = without_timestamps(support::read_file(folder + "/" + name));
  return files;
}

TEST_F(DialogRun, ProgressDialogIsPacedAndEndsAtTheLastCount) {
  // Thousands of small files, a few with numbers, in one folder (the
  // chooser would complete a typed path into subfolders). Files that start like a
  // Windows program are in the progress total but never counted, so the
  // last count falls short of the maximum and only the end of the scan
  // can show it.
  support::web_server server(support::standard_areas());
  support::scratch dir;
  struct tree {
    std::string name;
    int plain;
    int programs;
    std::string report_type;
    std::string report_key;  // Step 2's keys
  };
  const tree trees[] = {{"progress-plain", 3000, 0, "csv", "Down Return"},
                        {"progress-programs", 3000, 40, "html", "Return"}};
  for (const tree& t : trees) {
    const std::string in = dir / (t.name + "-search");
    const std::string gui_out = dir / (t.name + "-gui");
    const std::string cli_out = dir / (t.name + "-cli");
    const std::string log_path = dir / (t.name + ".log");
    const std::string hold = dir / (t.name + ".hold");
    for (int i = 0; i < t.plain; ++i) {
      std::string text = "Record " + std::to_string(i) +
                         " of the staff archive, kept here for the yearly audit.\n";
      if (i % 97 == 0)
        text += findings;
      support::write_file(in + "/r" + std::to_string(i) + ".txt", text);
    }
    for (int i = 0; i < t.programs; ++i) {
      support::write_file(in + "/p" + std::to_string(i) + ".txt", "MZ" + std::string(62, 'x'));
    }
    fs::create_directories(gui_out);
    fs::create_directories(cli_out);

    std::size_t shown_at_end = 0;
    support::result r =
        drive(t.name, dir.path,
              {{start_title, [] { press("Return"); }},
               {step1_title, [] { press("Down Down Return"); }},
               {step2_title, [&t] { press(t.report_key); }},
               {step3_title, choose(in)},
               {step4_title, choose(gui_out)},
               {plain_title, [] { press("Return"); }},
               // The progress dialog, held on the screen until this answer.
               {plain_title, [&hold] { support::write_file(hold, ""); }},
               {plain_title,
                [&shown_at_end] {
                  shown_at_end = gui_session::windows_titled(plain_title).size();
                  press("Return");
                }}},
              KIVRANE_RECORDING_BINARY,
              {{"KIVRANE_PROGRESS_LOG", log_path}, {"KIVRANE_PROGRESS_HOLD", hold}});
    EXPECT_EQ(r.status, 0) << t.name << "\n" << r.err;
    EXPECT_EQ(r.out, banner) << t.name;
    // The closing notice alone: the progress dialog is gone.
    EXPECT_EQ(shown_at_end, 1u) << t.name;

    progress_log log = read_progress_log(log_path);
    EXPECT_EQ(log.maximum, t.plain + t.programs) << t.name;
    ASSERT_GE(log.updates.size(), 2u) << t.name;
    for (std::size_t i = 0; i < log.updates.size(); ++i) {
      const progress_update& u = log.updates[i];
      EXPECT_EQ(u.message,
                "Searching file " + std::to_string(u.value) + " of " + std::to_string(log.maximum))
          << t.name;
      if (i > 0) {
        EXPECT_GT(u.value, log.updates[i - 1].value) << t.name << " update " << i;
      }
    }
    EXPECT_EQ(log.updates.back().value, t.plain) << t.name;
    EXPECT_TRUE(log.ended) << t.name;
    // Between the first update (held) and the last, at most one update in
    // 50 ms: a dialog updated once a file would get thousands.
    if (log.updates.size() >= 3) {
      const std::size_t middle = log.updates.size() - 2;
      const long long span = log.updates[middle].micros - log.updates[1].micros;
      EXPECT_LE(static_cast<long long>(middle), span / 50000 + 2)
          << t.name << ": " << middle << " updates in " << span << " us";
    }

    support::result cli =
        support::run_kivrane({"-p", in, "-o", cli_out, "-t", t.report_type, "-a"}, dir.path);
    EXPECT_EQ(cli.status, 0) << t.name << "\n" << cli.err;
    std::map<std::string, std::string> gui_files = run_files(gui_out);
    EXPECT_EQ(gui_files.size(), 4u) << t.name;
    EXPECT_EQ(gui_files, run_files(cli_out)) << t.name;
  }
}

TEST_F(DialogRun, EveryRefusalEndsQuietlyAndLeavesTheReportFolderUntouched) {
  support::scratch dir;
  const std::string in = dir / "search";
  const std::string out = dir / "reports";
  const std::string gone = dir / "gone";
  support::write_file(in + "/staff.txt", findings);
  fs::create_directories(out);
  const step start{start_title, [] { press("Return"); }};
  const step step1{step1_title, [] { press("Return"); }};
  const step step2{step2_title, [] { press("Return"); }};
  const step error_box{plain_title, [] { press("Return"); }};

  struct refusal {
    std::string name;
    bool serve;         // the area table is served
    int area_requests;  // how far the run got
    std::vector<step> steps;
  };
  const refusal refusals[] = {
      {"cancel-start", true, 0, {{start_title, [] { press("Escape"); }}}},
      {"cancel-step1", true, 0, {start, {step1_title, [] { press("Escape"); }}}},
      {"cancel-step2", true, 0, {start, step1, {step2_title, [] { press("Escape"); }}}},
      {"cancel-step3", true, 0, {start, step1, step2, {step3_title, [] { press("Escape"); }}}},
      {"cancel-step4",
       true,
       0,
       {start, step1, step2, {step3_title, choose(in)}, {step4_title, [] { press("Escape"); }}}},
      {"vanished-step3",
       true,
       0,
       {start, step1, step2, {step3_title, choose_vanishing(gone)}, error_box}},
      {"vanished-step4",
       true,
       0,
       {start,
        step1,
        step2,
        {step3_title, choose(in)},
        {step4_title, choose_vanishing(gone)},
        error_box}},
      {"no-step5",
       true,
       1,
       {start,
        step1,
        step2,
        {step3_title, choose(in)},
        {step4_title, choose(out)},
        {plain_title, [] { press("alt+n"); }}}},
      {"no-area-table",
       false,
       0,
       {start,
        step1,
        step2,
        {step3_title, choose(in)},
        {step4_title, choose(out)},
        {area_error_title, [] { press("Return"); }}}},
  };
  for (const refusal& row : refusals) {
    fs::create_directories(gone);
    std::optional<support::web_server> server;
    if (row.serve)
      server.emplace(support::standard_areas());
    support::result r = drive(row.name, dir.path, row.steps);
    EXPECT_EQ(r.status, 0) << row.name << "\n" << r.err;
    EXPECT_EQ(r.out, banner) << row.name;
    EXPECT_TRUE(fs::is_empty(out)) << row.name;
    if (server) {
      EXPECT_EQ(server->area_requests(), row.area_requests) << row.name;
    }
  }
}

TEST(NoDisplay, CommandLineModePrintsItsNotices) {
  // run_kivrane unsets DISPLAY: the toolkit must never be brought up.
  support::web_server server(support::standard_areas());
  support::scratch dir;
  const std::string in = dir / "search";
  const std::string out = dir / "reports";
  support::write_file(in + "/staff.txt", findings);
  fs::create_directories(out);
  std::vector<std::string> args = {"-p", in, "-o", out, "-t", "html", "-a"};
  std::map<std::string, std::string> no_display = {{"WAYLAND_DISPLAY", ""}};

  support::result r = support::run_kivrane(args, dir.path, no_display);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(user::start_notice() + "\n", 0), 0u) << r.out;
  std::string closing = user::closing_notice(run::report_type::web_page, out) + "\n";
  ASSERT_GE(r.out.size(), closing.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - closing.size()), closing) << r.out;
  EXPECT_TRUE(fs::exists(out + "/Vantrel.html"));

  // The replacements are printed unchanged; Step 5's never is.
  support::write_file(dir / "wait_message.txt", "Custom start");
  support::write_file(dir / "status_message.txt", "Custom status");
  support::write_file(dir / "end_message.txt", "Custom end\n");
  r = support::run_kivrane(args, dir.path, no_display);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Custom start\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 12), "Custom end\n\n") << r.out;
  EXPECT_EQ(r.out.find("Custom status"), std::string::npos) << r.out;
}

TEST(NoDisplay, GuiModeEndsWithAMessage) {
  support::scratch dir;
  support::result r = support::run_kivrane({}, dir.path, {{"WAYLAND_DISPLAY", ""}}, 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner);
  EXPECT_NE(r.err.find("Error - The dialogs cannot be shown: no display could be opened.\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
