// POSIX side of the platform layer.
#include "platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

std::string_view line_ending() { return "\n"; }

char separator() { return '/'; }

bool is_separator(char c) { return c == '/'; }

void reset_attributes(const std::string&) {}

void hide(const std::string&) {}

// Code 2 with path "a" gives "[Errno 2] No such file or directory: 'a'"; an empty path leaves the
// last part out.
std::string error_text(int code, const std::string& path) {
  std::string out = "[Errno " + std::to_string(code) + "] " + std::strerror(code);
  if (!path.empty()) out += ": '" + path + "'";
  return out;
}

int last_error() { return errno; }

bool identify(const std::string& path, file_id* id) {
  struct stat st;
  // stat() follows links, so a link and its target get the same identity. On failure `*id` is left
  // as it was.
  if (::stat(path.c_str(), &st) != 0) return false;
  id->device = static_cast<std::uint64_t>(st.st_dev);
  id->inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

int create_empty(const std::string& path) {
  // The mode counts only when the file is created; O_TRUNC empties one that exists but keeps its
  // permissions, hence the fchmod() below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // A run file left by an earlier run may be readable by others; the
  // details file holds sensitive numbers, so tighten it as well.
  int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  // The descriptor is closed even after a failed fchmod(), whose error is the one kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

std::FILE* open_append(const std::string& path, int* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "a");
  // Only a successful fdopen() takes the descriptor over, so here it must still be closed. The
  // error is saved first because close() may change errno.
  if (f == nullptr) {
    *error = errno;
    ::close(fd);
  }
  return f;
}

int open_read(const std::string& path, int* error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the type is checked only once the file is open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    // A FIFO, socket or device is never read: it could block or never end.
    *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  return fd;
}

long long read(int handle, char* buffer, std::size_t size, int* error) {
  for (;;) {
    ssize_t n = ::read(handle, buffer, size);
    if (n >= 0) return n;
    // A signal that arrives before any byte is read is no failure, so the read starts again. A
    // result of 0 is the end of the file.
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

long long read_at(int handle, char* buffer, std::size_t size, std::uint64_t offset, int* error) {
  for (;;) {
    // pread() leaves the file position alone, so these reads do not disturb read() on the same
    // handle.
    ssize_t n = ::pread(handle, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

long long size(int handle, int* error) {
  struct stat st;
  if (::fstat(handle, &st) != 0) {
    *error = errno;
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

void close(int handle) { ::close(handle); }

bool can_read(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool can_write(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool host_name(std::string* name) {
  // The zero fill and the size one short keep the last byte null even if the name is cut.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    *name = error_text(errno, "");
    return false;
  }
  *name = buffer;
  return true;
}

bool resolve(const std::string& name, std::string* address) {
  addrinfo hints = {};
  // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid. Only the first
  // address found is used.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  // getaddrinfo() returns its own codes, which strerror() does not know, so error_text() cannot be
  // used here.
  if (rc != 0) {
    *address = std::string("[Errno ") + std::to_string(rc) + "] " + ::gai_strerror(rc);
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  *address = text;
  return true;
}

}  // namespace platform
