// The download through WinHTTP, which every Windows has.
#include <windows.h>
#include <winhttp.h>

#include "platform/download.h"
#include "platform/wide_text.h"

namespace download {
namespace {

// A WinHTTP handle, closed when the value goes.
struct internet_handle {
  HINTERNET h;
  explicit internet_handle(HINTERNET handle) : h(handle) {}
  ~internet_handle() {
    if (h != nullptr)
      ::WinHttpCloseHandle(h);
  }
  internet_handle(const internet_handle&) = delete;
  internet_handle& operator=(const internet_handle&) = delete;
};

using wide_text::wide;

// Splits host[:port] into `*host` and `*port`; false for a port that is no
// number from 1 to 65535.
bool split_server(const std::string& server, std::wstring* host, INTERNET_PORT* port) {
  std::size_t colon = server.rfind(':');
  *port = INTERNET_DEFAULT_HTTP_PORT;
  if (colon == std::string::npos || server.find(']', colon) != std::string::npos) {
    *host = wide(server);
    return true;
  }
  unsigned long value = 0;
  for (std::size_t i = colon + 1; i < server.size(); ++i) {
    if (server[i] < '0' || server[i] > '9' || value > 65535)
      return false;
    value = value * 10 + static_cast<unsigned long>(server[i] - '0');
  }
  if (value == 0 || value > 65535)
    return false;
  *host = wide(server.substr(0, colon));
  *port = static_cast<INTERNET_PORT>(value);
  return true;
}

}  // namespace

bool get(const std::string& server, const std::string& path, std::string* body) {
  std::wstring host;
  INTERNET_PORT port = 0;
  if (!split_server(server, &host, &port))
    return false;
  const ULONGLONG start = ::GetTickCount64();
  // No User-Agent: the request carries only what HTTP itself needs.
  internet_handle session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr)
    return false;
  internet_handle connection(::WinHttpConnect(session.h, host.c_str(), port, 0));
  if (connection.h == nullptr)
    return false;
  internet_handle request(::WinHttpOpenRequest(connection.h, L"GET", wide(path).c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               0));
  if (request.h == nullptr)
    return false;
  // The time-outs hold only when set on the request itself: a silent
  // server is given up on after wait_seconds at every step.
  const int wait = static_cast<int>(wait_seconds * 1000);
  if (!::WinHttpSetTimeouts(request.h, wait, wait, wait, wait))
    return false;
  // Without keep-alive no Connection header is added and the close does
  // not wait for the server to end an idle connection.
  DWORD feature = WINHTTP_DISABLE_KEEP_ALIVE;
  ::WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
  if (!::WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
      !::WinHttpReceiveResponse(request.h, nullptr))
    return false;
  DWORD status = 0;
  DWORD length = sizeof status;
  if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &length,
                             WINHTTP_NO_HEADER_INDEX) ||
      status >= 400)
    return false;
  char buffer[16384];
  for (;;) {
    // Every read waits at most wait_seconds, so the whole download ends
    // within deadline_seconds and one more wait.
    if (::GetTickCount64() - start > static_cast<ULONGLONG>(deadline_seconds) * 1000)
      return false;
    DWORD got = 0;
    if (!::WinHttpReadData(request.h, buffer, sizeof buffer, &got))
      return false;
    if (got == 0)
      return true;
    if (body->size() + got > body_limit)
      return false;
    body->append(buffer, got);
  }
}

}  // namespace download
