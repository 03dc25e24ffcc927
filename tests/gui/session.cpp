/*
 * Runs a virtual X server with a window manager on it and drives the windows there by running
 * xdotool and ImageMagick through the shell. start() has to come first: it sets the environment,
 * then starts Xvfb, then openbox, and the later commands find the display through DISPLAY in this
 * process's environment. Windows are handled as xdotool's id strings, which await() hands out and
 * activate() and title_of() take back. Keys and text go to whatever has the focus, so activate()
 * belongs before them. The two process ids, the display name and the scratch home are shared state
 * without a lock.
 */
#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace gui_session {

namespace {

// -1 means there is no process to end; end_process() puts it back after reaping the child.
pid_t xvfb = -1;
pid_t wm = -1;
std::string display_name;
std::string home;

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Starts `argv` with `fd` as its descriptor 3 (when >= 0) and its output
// thrown away. It gets SIGTERM should this process die first, so that no
// display outlives a crashed test.
pid_t spawn(const std::vector<std::string>& argv, int fd = -1) {
  // execvp() wants writable, null-terminated arguments. They are built before the fork, so the
  // child needs no allocation.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy)
    args.push_back(a.data());
  args.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("cannot start " + argv[0]);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl() took effect, in which case the signal would never
    // come. A changed parent id shows this.
    if (::getppid() != parent)
      ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (fd >= 0)
      ::dup2(fd, 3);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Ends `pid` politely, then for sure.
void end_process(pid_t& pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  // 50 looks 100 ms apart give the process about 5 s to leave before SIGKILL.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    pause_ms(100);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// Xvfb writes the display number it picked to the descriptor it is given,
// so parallel sessions never race for one.
std::string start_xvfb() {
  int fds[2];
  if (::pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  xvfb = spawn(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      fds[1]);
  ::close(fds[1]);
  // With this process's write end closed, the read sees end of file if Xvfb exits early, instead
  // of waiting out the timeout. The bytes "3\n" become ":3".
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  ::close(fds[0]);
  if (number.empty())
    throw std::runtime_error("Xvfb gave no display number within 20 s");
  return ":" + number;
}

}  // namespace

void start() {
  // The toolkit and the window manager keep settings under these folders;
  // a scratch home keeps the tests away from the real one.
  home =
      (std::filesystem::temp_directory_path() / ("kivrane-gui-home-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);

  // DISPLAY must be set before openbox is spawned, because openbox inherits it from this
  // environment.
  display_name = start_xvfb();
  ::setenv("DISPLAY", display_name.c_str(), 1);

  std::string ready = home + "/wm-ready";
  // A marker left in the folder would end the wait below before openbox is up.
  std::filesystem::remove(ready);
  wm = spawn({"openbox", "--sm-disable", "--startup", "touch " + shell_quoted(ready)});
  for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i)
    pause_ms(100);
  if (!std::filesystem::exists(ready))
    throw std::runtime_error("openbox did not start in 20 s");
}

// The window manager goes first, while its display still exists. This also works after a start()
// that failed halfway, since an id of -1 is skipped.
void stop() {
  end_process(wm);
  end_process(xvfb);
  std::error_code ec;
  if (!home.empty())
    std::filesystem::remove_all(home, ec);
}

const std::string& display() {
  return display_name;
}

std::string shell(const std::string& command, int* status) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  int raw = ::pclose(pipe);
  if (status != nullptr)
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
  // Only one newline goes; those between lines stay, and the callers split window ids at them.
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  // A single quote closes the quoting, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> windows_titled(const std::string& title) {
  // xdotool matches a regular expression; escape the title into a literal.
  std::string pattern = "^";
  // For example, "Vantrel 1.15" becomes ^Vantrel 1\.15$.
  for (char c : title) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
      pattern += '\\';
    pattern += c;
  }
  pattern += "$";
  std::string out =
      shell("xdotool search --onlyvisible --name " + shell_quoted(pattern) + " 2>/dev/null");
  std::vector<std::string> ids;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    std::string id = out.substr(at, end - at);
    // The regular expression ignores case; the title must match exactly.
    if (!id.empty() && title_of(id) == title)
      ids.push_back(id);
    at = end + 1;
  }
  return ids;
}

// Successive dialogs can share a title, so only the ids in `seen` tell a new one from one already
// answered. The deadline is checked between rounds, so a round under way can run past it.
std::string await(const std::string& title, const std::vector<std::string>& seen, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto fresh = [&seen](const std::string& id) {
    for (const std::string& s : seen) {
      if (s == id)
        return false;
    }
    return true;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& id : windows_titled(title)) {
      if (!fresh(id))
        continue;
      pause_ms(500);
      for (const std::string& again : windows_titled(title)) {
        if (again == id)
          return id;
      }
    }
    pause_ms(200);
  }
  throw std::runtime_error("no window titled \"" + title + "\" within " + std::to_string(seconds) +
                           " s");
}

std::string visible_titles() {
  // The pattern "." matches any name of at least one character.
  std::string out = shell("xdotool search --onlyvisible --name . 2>/dev/null");
  std::string titles;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    std::string title = title_of(out.substr(at, end - at));
    if (!title.empty())
      titles += (titles.empty() ? "\"" : ", \"") + title + "\"";
    at = end + 1;
  }
  return titles.empty() ? "none" : titles;
}

std::string title_of(const std::string& id) {
  return shell("xdotool getwindowname " + id + " 2>/dev/null");
}

void activate(const std::string& id) {
  // --sync waits for the window to change state; the timeout keeps a vanished window from blocking
  // the test.
  shell("timeout 10 xdotool windowactivate --sync " + id + " 2>/dev/null");
  shell("timeout 10 xdotool windowfocus --sync " + id + " 2>/dev/null");
  // GTK puts the focus on the dialog's default widget just after the
  // window gets it.
  pause_ms(400);
}

void keys(const std::string& names) {
  // `names` is left unquoted so that the shell splits "Down Down Return" into three key presses.
  shell("timeout 10 xdotool key --delay 80 " + names);
  pause_ms(200);
}

void type(const std::string& text) {
  // At 30 ms a character, the 30 s limit leaves room for roughly 1000 characters.
  shell("timeout 30 xdotool type --delay 30 " + shell_quoted(text));
  pause_ms(300);
}

void screenshot(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  shell("timeout 20 import -window root " + shell_quoted(path));
}

}  // namespace gui_session
