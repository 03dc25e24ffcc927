// The download through libcurl.
#include "platform/download.h"

#include <curl/curl.h>

#include <mutex>

namespace download {
namespace {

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

}  // namespace

bool get(const std::string& server, const std::string& path, std::string* body) {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return false;
  std::string url = "http://" + server + path;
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
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, deadline_seconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return code == CURLE_OK;
}

}  // namespace download
