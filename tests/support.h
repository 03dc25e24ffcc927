// Helpers shared by the tests: scratch folders, files, running the built
// kivrane, and a loopback web server that stands in for the maker's.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/pause_points.h"
#include "found_files.h"

namespace httplib {
class Server;
}

namespace support {

// A fresh empty folder under the system's temporary folder, removed with
// everything in it (permissions restored first) when the value goes.
struct scratch {
  scratch();
  ~scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  // `name` joined to the folder's path with the platform's separator.
  std::string operator/(const std::string& name) const;
  std::string path;
};

// A scratch folder that is the working directory, where customisation
// files are looked up, for the life of the value; the working directory
// before it is restored when it goes.
struct in_scratch {
  in_scratch();
  ~in_scratch();
  in_scratch(const in_scratch&) = delete;
  in_scratch& operator=(const in_scratch&) = delete;
  scratch dir;
  std::string before;
};

// The platform's rules for run files, which expected texts follow: the
// line ending ("\n" on POSIX, "\r\n" on Windows) and the separator the
// program puts between a folder and a name ('/' on POSIX, '\\' on Windows).
extern const char* const line_ending;
extern const char separator;

// `text` with every "\n" written as the platform's line ending.
std::string lines(const std::string& text);

// `path` with every '/' written as the platform's separator.
std::string native(std::string path);

// True when the file `path` may be read and written by its owner alone:
// mode 0600 on POSIX; on Windows an access-control list, inherited from no
// folder, with one entry that grants the running user everything.
bool owner_only(const std::string& path);

// Whether the platform marks files hidden by an attribute (Windows), and
// whether `path` carries it (always false elsewhere).
extern const bool has_hidden_attribute;
bool hidden(const std::string& path);

// Gives `path` the hidden attribute where the platform has one.
void hide(const std::string& path);

// Makes `path` read-only, and hidden where the platform has the attribute.
void make_read_only_hidden(const std::string& path);

// Writes `bytes` to `path`, creating parent folders.
void write_file(const std::string& path, const std::string& bytes);

// The whole content of `path`; throws when it cannot be read.
std::string read_file(const std::string& path);

// How a run of the built kivrane ended.
struct result {
  int status;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// When the test program runs with KIVRANE_TEST_THREADS set (the
// end-to-end suites' second pass), writes that count to threads.txt in
// the run's working folder `cwd`, unless the test put one there itself;
// does nothing otherwise, or when `cwd` is empty or not under the system's
// temporary folder. Every run of the built kivrane calls it.
void thread_setting(const std::string& cwd);

// Runs `argv` (argv[0] is a path or a name looked up on PATH) as
// run_kivrane() does.
result run_command(const std::vector<std::string>& argv, const std::string& cwd = "",
                   const std::map<std::string, std::string>& env = {}, int timeout_seconds = 120);

// The built kivrane's path.
std::string kivrane_binary();

// Runs the built kivrane with `args` in working directory `cwd` (the
// current one when empty). `env` entries are set (an empty value unsets
// the variable); DISPLAY is unset unless `env` gives it. Standard input is
// /dev/null. Kills the run after `timeout_seconds`.
result run_kivrane(const std::vector<std::string>& args, const std::string& cwd = "",
                   const std::map<std::string, std::string>& env = {}, int timeout_seconds = 120);

// The loopback port the build was configured to fetch the area table from.
int server_port();

// Binds `server` to the build's loopback port, waiting up to 15 s while
// an earlier server's connections still hold it. Throws when it cannot.
void bind_loopback(httplib::Server& server);

// A web server on 127.0.0.1:server_port() for the life of the value. By
// default it answers GET /Kivrane/areas_groups.txt with `body` and status
// 200; extra paths can be served with serve().
struct web_server {
  explicit web_server(std::string body = "", int status = 200);
  ~web_server();
  web_server(const web_server&) = delete;
  web_server& operator=(const web_server&) = delete;
  // Serves the file `file` at `path` from now on.
  void serve_file(const std::string& path, const std::string& file, const std::string& type);
  // Number of requests for the area table so far.
  int area_requests() const;
  struct impl;
  std::unique_ptr<impl> self;
};

// The area table of the maker's site as the quick start serves it.
std::string standard_areas();

// Calls `on_point` at every pause point of a run in this process while it
// lives.
class pause_hook : public pause_points::listener {
 public:
  explicit pause_hook(void (*on_point)(const char* name)) : on_point_(on_point) {
    pause_points::listen(this);
  }
  ~pause_hook() override { pause_points::listen(nullptr); }
  pause_hook(const pause_hook&) = delete;
  pause_hook& operator=(const pause_hook&) = delete;
  void reached(const char* name) override { on_point_(name); }

 private:
  void (*on_point_)(const char*);
};

}  // namespace support
