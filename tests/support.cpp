#include "support.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "config/build_settings.h"

namespace fs = std::filesystem;

namespace support {

std::string lines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += line_ending;
    else
      out += c;
  }
  return out;
}

std::string native(std::string path) {
  for (char& c : path) {
    if (c == '/')
      c = separator;
  }
  return path;
}

in_scratch::in_scratch() : before(fs::current_path().string()) {
  fs::current_path(dir.path);
}

in_scratch::~in_scratch() {
  std::error_code ec;
  fs::current_path(before, ec);
}

// `path`, UTF-8, as a path: the narrow file calls of the C runtime read
// names in the system's code page, not in UTF-8.
fs::path utf8_path(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::path p = utf8_path(path);
  if (p.has_parent_path())
    fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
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
  const std::string scratch_root = fs::temp_directory_path().string();
  if (cwd.rfind(scratch_root + separator, 0) != 0)
    return;
  const std::string path = cwd + separator + "threads.txt";
  std::error_code ec;
  if (!fs::exists(path, ec))
    write_file(path, std::string(count) + "\n");
}

int server_port() {
  std::string server = build_settings::server;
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

void bind_loopback(httplib::Server& server) {
  // httplib asks only for SO_REUSEPORT here, which does not let a new
  // listener past the closing connections of an earlier server on the port.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  int port = server_port();
  // The port may still be held for a moment by the server of a test that
  // just ended, or by a program that another test started.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!server.bind_to_port("127.0.0.1", port)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("cannot bind the loopback port " + std::to_string(port));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

web_server::web_server(std::string body, int status) : self(std::make_unique<impl>()) {
  impl* s = self.get();
  s->server.Get("/Kivrane/areas_groups.txt",
                [s, body, status](const httplib::Request&, httplib::Response& res) {
                  ++s->area_requests;
                  res.status = status;
                  res.set_content(body, "text/plain");
                });
  bind_loopback(s->server);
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
