// Runs the built kivrane as a user without privileges, so that permission
// errors really happen: as uid and gid 65534 through setpriv when the test
// runs as root, as the test's own user otherwise.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support.h"

namespace hostile {

inline constexpr uid_t nobody = 65534;

// True when the tests run as root and so drop to `nobody` for every run.
inline bool as_root() {
  return ::geteuid() == 0;
}

// Lets the run's user create files in `folder`: hands it to `nobody` when
// running as root. Folders the run only reads need mode 0755 at most.
inline void writable_for_run(const std::string& folder) {
  if (as_root() && ::chown(folder.c_str(), nobody, nobody) != 0) {
    throw std::runtime_error("cannot hand over " + folder);
  }
}

namespace detail {

// The built program `built`; as root, a copy in a folder of its own that
// `nobody` can reach, since the build folder may lie where it cannot.
struct program_copy {
  std::string folder;
  std::string path;
  explicit program_copy(const std::string& built) : path(built) {
    if (!as_root())
      return;
    folder = (std::filesystem::temp_directory_path() / "kivrane-bin-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    ::chmod(folder.c_str(), 0755);
    path = folder + "/kivrane";
    std::filesystem::copy_file(built, path);
    ::chmod(path.c_str(), 0755);
  }
  ~program_copy() {
    if (folder.empty())
      return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace detail

// The program to run.
inline const std::string& binary() {
  static const detail::program_copy made(KIVRANE_BINARY);
  return made.path;
}

// The program with a pause listener of the tests' (tests/paused_main.cpp),
// which a test holds at a pause point from outside.
inline const std::string& paused_binary() {
  static const detail::program_copy made(KIVRANE_PAUSED_BINARY);
  return made.path;
}

struct outcome : support::result {
  long peak_rss_kib = 0;
};

namespace detail {

inline std::string slurp(int fd) {
  std::string out;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace detail

// Who a run runs as: `nobody` when the tests run as root (the default),
// or the tests' own user (root, for the cases where what root would do to
// other users' files is the point).
enum class runner { unprivileged, own_user };

// A run started by start(), not yet waited for.
struct child {
  pid_t pid;
  int out;
  int err;
};

// Starts `program` (the built kivrane) with `args` in `cwd` as described
// above, with standard input from /dev/null, no display and the variables
// `env` set. Standard
// output and error go to anonymous files, so a run that writes much never
// blocks on a pipe.
inline child start(const std::vector<std::string>& args, const std::string& cwd,
                   runner who = runner::unprivileged,
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   const std::string& program = binary()) {
  std::vector<std::string> argv;
  if (as_root() && who == runner::unprivileged) {
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody),
            "--regid=" + std::to_string(nobody), "--clear-groups", "--"};
  }
  support::thread_setting(cwd);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);

  int out = ::open("/tmp", O_TMPFILE | O_RDWR, 0600);
  int err = ::open("/tmp", O_TMPFILE | O_RDWR, 0600);
  if (out < 0 || err < 0)
    throw std::runtime_error("cannot make output files");
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("DISPLAY");
    for (const auto& [name, value] : env)
      ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0)
      ::_exit(126);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  return {pid, out, err};
}

// Waits for the run `c` to end and gives how it ended. Kills it after
// `timeout_seconds`; status is then 128 + SIGKILL.
inline outcome finish(child c, int timeout_seconds = 120) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  rusage usage{};
  while (::wait4(c.pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(c.pid, SIGKILL);
      ::wait4(c.pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = detail::slurp(c.out);
  o.err = detail::slurp(c.err);
  o.peak_rss_kib = usage.ru_maxrss;
  ::close(c.out);
  ::close(c.err);
  return o;
}

// Runs kivrane with `args` in `cwd` as start() does and waits for it as
// finish() does.
inline outcome run(const std::vector<std::string>& args, const std::string& cwd,
                   int timeout_seconds = 120, runner who = runner::unprivileged) {
  return finish(start(args, cwd, who), timeout_seconds);
}

}  // namespace hostile
