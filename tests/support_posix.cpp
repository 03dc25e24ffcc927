// POSIX side of the test helpers: scratch folders, running a program, and
// the platform's rules for run files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support.h"

namespace fs = std::filesystem;

namespace support {

// Scratch folders are made and removed here, and programs run in a child process whose two output
// streams come back as text. run_command() first lets thread_setting() prepare the working folder,
// then forks; the child sets up its streams, environment and folder before exec, while the parent
// drains both pipes against one deadline and only then reaps the child for its status.
const char* const line_ending = "\n";
const bool has_hidden_attribute = false;
const char separator = '/';

bool owner_only(const std::string& path) {
  // The mask keeps the set-id and sticky bits along with the permissions, so 04600 does not pass
  // as 0600; a path that cannot be read by stat gives false.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600;
}

bool hidden(const std::string&) {
  return false;
}

void hide(const std::string&) {}

void make_read_only_hidden(const std::string& path) {
  ::chmod(path.c_str(), 0400);
}

scratch::scratch() {
  std::string pattern = (fs::temp_directory_path() / "kivrane-test-XXXXXX").string();
  // mkdtemp() writes the unique name over the X's in place, so it needs the string's own buffer.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

scratch::~scratch() {
  // Tests take rights away on purpose; give them back, outermost folders
  // first, so that removal can reach everything.
  std::error_code ec;
  ::chmod(path.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Each folder gets its rights back before the next increment descends into it. Links are left
    // out because chmod() would follow them and change a folder outside the scratch one.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path, ec);
}

std::string scratch::operator/(const std::string& name) const {
  return path + "/" + name;
}

result run_command(const std::vector<std::string>& args, const std::string& cwd,
                   const std::map<std::string, std::string>& env, int timeout_seconds) {
  thread_setting(cwd);
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (env.find("DISPLAY") == env.end())
      ::unsetenv("DISPLAY");
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
      ::_exit(126);
    // execvp() takes mutable char pointers ending in a null one; they point into this copy, which
    // must not change afterwards.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  result r{-1, "", ""};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // Waiting on both pipes at once keeps a child from blocking on a full one while the other is
    // read.
    if (::poll(fds, 2, static_cast<int>(left)) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll() ignores a negative descriptor, and the cleanup below skips it, so it is not
        // closed twice.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0)
      ::close(f.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run killed at the deadline by SIGKILL, signal 9, gives 128 + 9 = 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace support
