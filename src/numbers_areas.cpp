// The SSA area table: fetched from the maker's web server on every run and
// parsed from its plain-text download format.
#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gui.h"
#include "numbers.h"
#include "settings.h"
#include "stop.h"
#include "text.h"
#include "version.h"

namespace numbers {
namespace {

constexpr const char* areas_path = "/Kivrane/areas_groups.txt";
constexpr const char* failure_text =
    "Cannot load SSA areas to groups information. Are you connected to the Internet?";

// Seconds the fetch waits for a connection, and for data at any point of
// the transfer, before it gives up.
constexpr long wait_seconds = 10;

// The real table is a few kilobytes; a body far beyond that is no table
// and is refused rather than held in memory.
constexpr std::size_t body_limit = 16 * 1024 * 1024;

// The fields of one line: the runs of non-whitespace bytes.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && text::is_space(line[i]))
      ++i;
    std::size_t start = i;
    while (i < line.size() && !text::is_space(line[i]))
      ++i;
    if (i > start)
      out.push_back(line.substr(start, i - start));
  }
  return out;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  // Returning less than was given makes libcurl end the transfer with an
  // error, which is the failure wanted for an oversized body.
  if (body->size() + n > body_limit)
    return 0;
  body->append(data, n);
  return n;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Fetches the area table's body. Returns false on any failure: no name, no
// connection, a stall, a read error or an HTTP error status.
bool fetch(std::string* body) {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return false;
  std::string url = std::string("http://") + settings::server + areas_path;
  // libcurl sends "Accept: */*" unless told otherwise; the request carries
  // only what HTTP itself needs.
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, wait_seconds);
  // Less than one byte a second for ten seconds is a stall: a server that
  // accepts and then sends nothing is given up on after ten seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, wait_seconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return code == CURLE_OK;
}

}  // namespace

std::optional<area_table> parse_areas(std::string_view body) {
  area_table ag;
  if (body.empty())
    return ag;
  // A final line feed ends the last line; it does not start an empty one.
  if (body.back() == '\n')
    body.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = body.find('\n', start);
    std::string_view line =
        body.substr(start, end == std::string_view::npos ? body.npos : end - start);
    std::vector<std::string_view> f = fields(line);
    if (f.size() < 2)
      return std::nullopt;
    ag[std::string(f[0])] = std::string(f[1]);
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return ag;
}

area_table ssns(const std::string& mode) {
  std::string body;
  if (fetch(&body)) {
    if (std::optional<area_table> ag = parse_areas(body))
      return *ag;
  }
  if (mode == "gui") {
    gui::message(std::string("Kivrane ") + version::numb + " - Error", failure_text,
                 gui::icon::error, false);
    throw run_end{0, ""};
  }
  throw run_end{1, std::string("Error - ") + failure_text};
}

}  // namespace numbers
