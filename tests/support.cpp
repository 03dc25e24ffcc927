#include "support.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "settings.h"

namespace fs = std::filesystem;

namespace support {

scratch::scratch() {
  std::string pattern = (fs::temp_directory_path() / "kivrane-test-XXXXXX").string();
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
    if (it->is_directory(ec) && !it->is_symlink(ec))
      ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path, ec);
}

std::string scratch::operator/(const std::string& name) const {
  return path + "/" + name;
}

in_scratch::in_scratch() : before(fs::current_path().string()) {
  fs::current_path(dir.path);
}

in_scratch::~in_scratch() {
  std::error_code ec;
  fs::current_path(before, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path())
    fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string kivrane_binary() {
  return KIVRANE_BINARY;
}

result run_kivrane(const std::vector<std::string>& args, const std::string& cwd,
                   const std::map<std::string, std::string>& env, int timeout_seconds) {
  std::vector<std::string> argv = {KIVRANE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, cwd, env, timeout_seconds);
}

void thread_setting(const std::string& cwd) {
  const char* count = std::getenv("KIVRANE_TEST_THREADS");
  if (count == nullptr || cwd.empty())
    return;
  // Only scratch folders get one: a run in a shared folder (the root, a
  // source folder) must not leave a setting there for every later run.
  const std::string scratch_root = std::filesystem::temp_directory_path().string();
  if (cwd.rfind(scratch_root + "/", 0) != 0)
    return;
  const std::string path = cwd + "/threads.txt";
  if (::access(path.c_str(), F_OK) != 0)
    write_file(path, std::string(count) + "\n");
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
    if (::poll(fds, 2, static_cast<int>(left)) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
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
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

int server_port() {
  std::string server = settings::server;
  auto colon = server.rfind(':');
  if (colon == std::string::npos)
    return 80;
  return std::stoi(server.substr(colon + 1));
}

struct web_server::impl {
  httplib::Server server;
  std::thread thread;
  std::atomic<int> area_requests{0};
};

web_server::web_server(std::string body, int status) : self(std::make_unique<impl>()) {
  impl* s = self.get();
  s->server.Get("/Kivrane/areas_groups.txt",
                [s, body, status](const httplib::Request&, httplib::Response& res) {
                  ++s->area_requests;
                  res.status = status;
                  res.set_content(body, "text/plain");
                });
  // httplib asks only for SO_REUSEPORT here, which does not let a new
  // listener past the closing connections of an earlier server on the port.
  s->server.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = server_port();
  // The port may still be held for a moment by the server of a test that
  // just ended, or by a program that another test started.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!s->server.bind_to_port("127.0.0.1", port)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("cannot bind the loopback port " + std::to_string(port));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  s->thread = std::thread([s] { s->server.listen_after_bind(); });
  while (!s->server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

web_server::~web_server() {
  self->server.stop();
  if (self->thread.joinable())
    self->thread.join();
}

void web_server::serve_file(const std::string& path, const std::string& file,
                            const std::string& type) {
  std::string content = read_file(file);
  self->server.Get(path, [content, type](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, type);
  });
}

int web_server::area_requests() const {
  return self->area_requests;
}

std::string standard_areas() {
  return read_file(std::string(KIVRANE_SOURCE_DIR) + "/site/Kivrane/areas_groups.txt");
}

}  // namespace support
