// The one HTTP download of a run: the area table from the maker's web
// server. libcurl does it on POSIX, WinHTTP on Windows; CMake picks the
// source.
#pragma once

#include <cstddef>
#include <string>

namespace download {

// Seconds a download waits for a connection, and for data at any point of
// the transfer, before it gives up.
inline constexpr long wait_seconds = 10;

// Seconds a whole download may take, however the server spreads its
// bytes: one that trickles just fast enough for the rule above is cut off
// here.
inline constexpr long deadline_seconds = 60;

// The largest body accepted; a larger one fails the download rather than
// being held in memory.
inline constexpr std::size_t body_limit = 16 * 1024 * 1024;

// GETs http://`server``path` (`server` is host or host:port, port 80 when
// none is given), following redirects to http and https. Returns true with
// the body in `*body`; false on any failure: no name, no connection, a
// stall, a download beyond deadline_seconds, a read error, an HTTP error status (400 and up) or a
// body over body_limit.
bool get(const std::string& server, const std::string& path, std::string* body);

}  // namespace download
