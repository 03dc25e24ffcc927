// POSIX side of the platform layer.
#include "platform/platform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<sys/auxv.h>)
#include <sys/auxv.h>
#endif
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/read_fault.h"

namespace platform {

std::string_view line_ending() {
  return "\n";
}

char separator() {
  return '/';
}

bool is_separator(char c) {
  return c == '/';
}

std::string error_text(int code, const std::string& path) {
  std::string out = "[Errno " + std::to_string(code) + "] " + std::strerror(code);
  if (!path.empty())
    out += ": '" + path + "'";
  return out;
}

std::string errno_text(int code, const std::string& path) {
  return error_text(code, path);
}

void raise_open_file_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::size_t open_file_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

void guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free descriptor: this one.
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

int last_error() {
  return errno;
}

bool identify(const std::string& path, file_id* id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return false;
  id->device = static_cast<std::uint64_t>(st.st_dev);
  id->inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

folder& folder::operator=(folder&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1)
      ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

folder::~folder() {
  if (handle_ != -1)
    ::close(static_cast<int>(handle_));
}

bool identify_entry(const std::string& path, file_id* id) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return false;
  id->device = static_cast<std::uint64_t>(st.st_dev);
  id->inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

namespace {

file_id id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Takes the open folder `fd` into `out` with its identity; closes it and
// returns the error when its status cannot be had.
int take_folder(int fd, folder* out, file_id* id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  *id = id_of(st);
  *out = folder(fd);
  return 0;
}

// Fills `e` from a status query on `name` inside the open folder `dir`;
// `follow` says whether a link is followed. False when the query fails.
bool query(int dir, folder_entry* e, bool follow) {
  struct stat st;
  if (::fstatat(dir, e->name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    e->error = errno;
    return false;
  }
  if (!follow && S_ISLNK(st.st_mode)) {
    e->link = true;
    return query(dir, e, true);
  }
  e->folder = S_ISDIR(st.st_mode);
  e->id = id_of(st);
  e->has_id = true;
  if (!e->folder)
    e->size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

#if defined(__linux__)
// The entries of an open folder, read in batches straight from its handle:
// no second handle and no stream buffer per folder. Reading moves only the
// handle's position, which opening relative to it never uses.
class entry_reader {
 public:
  explicit entry_reader(int fd) : fd_(fd) {}
  entry_reader(const entry_reader&) = delete;
  entry_reader& operator=(const entry_reader&) = delete;

  // Returns 0, or the OS error code when the folder cannot be read.
  int start() { return 0; }

  // The next entry, or null at the end or on failure (`*error` then holds
  // 0 or the OS error code).
  const struct dirent64* next(int* error) {
    if (at_ == size_) {
      const ssize_t n = ::getdents64(fd_, buffer_, sizeof buffer_);
      if (n <= 0) {
        *error = n < 0 ? errno : 0;
        return nullptr;
      }
      size_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    const auto* d = reinterpret_cast<const struct dirent64*>(buffer_ + at_);
    at_ += d->d_reclen;
    return d;
  }

 private:
  int fd_;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  alignas(struct dirent64) char buffer_[32768];
};
#else
// The entries of an open folder, through a stream on a duplicate of its
// handle, so the folder's stays open for opening what is listed
// (reopening "." would need the right to enter the folder, which listing
// does not). The stream is closed when the reader goes.
class entry_reader {
 public:
  explicit entry_reader(int fd) : fd_(fd) {}
  entry_reader(const entry_reader&) = delete;
  entry_reader& operator=(const entry_reader&) = delete;
  ~entry_reader() {
    if (stream_ != nullptr)
      ::closedir(stream_);
  }

  // Returns 0, or the OS error code when the stream cannot be had.
  int start() {
    int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
      return errno;
    stream_ = ::fdopendir(copy);
    if (stream_ == nullptr) {
      int err = errno;
      ::close(copy);
      return err;
    }
    return 0;
  }

  // The next entry, or null at the end or on failure (`*error` then holds
  // 0 or the OS error code).
  const struct dirent* next(int* error) {
    errno = 0;
    const struct dirent* d = ::readdir(stream_);
    if (d == nullptr)
      *error = errno;
    return d;
  }

 private:
  int fd_;
  DIR* stream_ = nullptr;
};
#endif

}  // namespace

int open_folder(const std::string& path, folder* out, file_id* id) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  return take_folder(fd, out, id);
}

int open_subfolder(const folder& parent, const std::string& name, folder* out, file_id* id) {
  int fd = ::openat(static_cast<int>(parent.native()), name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno;
  return take_folder(fd, out, id);
}

int list_folder(folder& dir, std::size_t prefix_size,
                const std::function<void(folder_entry&)>& each) {
  const int at = static_cast<int>(dir.native());
  entry_reader reader(at);
  if (int err = reader.start(); err != 0)
    return err;
  // Queries go relative to the open folder, which spares the OS resolving
  // the whole path again for every entry; the length rule a full-path call
  // would apply is checked here instead.
  const std::size_t prefix = prefix_size;
  folder_entry e;
  for (;;) {
    int err = 0;
    const auto* d = reader.next(&err);
    if (d == nullptr)
      return err;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
      continue;
    // The entry is refilled in place, its name's buffer kept.
    std::string kept = std::move(e.name);
    kept.assign(name);
    e = folder_entry{};
    e.name = std::move(kept);
    // An entry whose status cannot be had is never taken for a folder,
    // whatever the listing's type hint says.
    if (prefix + e.name.size() >= PATH_MAX) {
      e.error = ENAMETOOLONG;
    } else {
#if defined(DT_UNKNOWN)
      // The listing's type hint settles what it can: a non-link needs one
      // query that need not test for a link (a folder's query also fails
      // when this folder may be listed but not entered), a link one that
      // follows it.
      if (d->d_type == DT_LNK) {
        e.link = true;
        query(at, &e, true);
      } else {
        query(at, &e, d->d_type != DT_UNKNOWN);
      }
#else
      query(at, &e, false);
#endif
    }
    each(e);
  }
}

int open_in(const folder& parent, const std::string& name, open_status* st, int* error) {
  int fd = ::openat(static_cast<int>(parent.native()), name.c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat s;
  if (::fstat(fd, &s) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(s.st_mode)) {
    // A FIFO, socket or device is never read: it could block or never end.
    *error = S_ISDIR(s.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  st->id = id_of(s);
  st->size = static_cast<std::uint64_t>(s.st_size);
  return fd;
}

void private_handles() {
  // ThreadSanitizer keys descriptors by number across the process, so the
  // same number in two tables would look like one descriptor raced on.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
  ::unshare(CLONE_FILES);
#endif
}

bool is_link_error(int code) {
  return code == ELOOP;
}

bool is_terminal(std::FILE* f) {
  return ::isatty(::fileno(f)) == 1;
}

std::size_t terminal_columns(std::FILE* f) {
  winsize size{};
  if (::ioctl(::fileno(f), TIOCGWINSZ, &size) != 0)
    return 0;
  return size.ws_col;
}

unsigned core_count() {
#if defined(CPU_COUNT)
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

namespace {

// "user 1000 (alice)", or "user 1000" when the name cannot be found.
std::string user_text(uid_t uid) {
  std::string out = "user " + std::to_string(uid);
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    out += std::string(" (") + found->pw_name + ")";
  }
  return out;
}

// The folder `path`'s last component stands in: "/" or "." when it has
// no separator before it.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int open_report_folder(const std::string& path, folder* out, std::string* refusal) {
  refusal->clear();
  // Every component that is a link is judged as the kernel's protection of
  // sticky folders judges links: in a sticky folder that every user may
  // write to, a link is followed only when it is the running user's or the
  // folder owner's.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = path.find('/', end + 1);
    std::string prefix = path.substr(0, end);
    while (prefix.size() > 1 && prefix.back() == '/')
      prefix.pop_back();
    struct stat link;
    if (prefix.empty() || ::lstat(prefix.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
      continue;
    struct stat parent;
    std::string folder_path = parent_of(prefix);
    if (::stat(folder_path.c_str(), &parent) != 0)
      continue;
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != parent.st_uid) {
      *refusal = "'" + prefix + "' is a link owned by " + user_text(link.st_uid) +
                 " in the sticky folder '" + folder_path +
                 "': another user may have planted it, so it is not followed; give the path of "
                 "the folder itself";
      return EPERM;
    }
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  *out = folder(fd);
  return 0;
}

int lock_folder(const folder& dir) {
  for (;;) {
    if (::flock(static_cast<int>(dir.native()), LOCK_EX | LOCK_NB) == 0)
      return 0;
    if (errno == EWOULDBLOCK)
      return lock_busy;
    if (errno != EINTR)
      return errno;
  }
}

std::string entry_kind(const folder& dir, const std::string& name, bool* is_folder) {
  *is_folder = false;
  struct stat st;
  if (::fstatat(static_cast<int>(dir.native()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return {};
  std::string kind = "a file";
  if (S_ISLNK(st.st_mode)) {
    kind = "a symbolic link";
  } else if (S_ISDIR(st.st_mode)) {
    kind = "a folder";
    *is_folder = true;
  } else if (S_ISFIFO(st.st_mode)) {
    kind = "a FIFO";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    kind = "a device";
  } else if (S_ISSOCK(st.st_mode)) {
    kind = "a socket";
  }
  if (st.st_uid != ::geteuid())
    kind += " owned by " + user_text(st.st_uid);
  return kind;
}

int remove_entry(const folder& dir, const std::string& name) {
  if (::unlinkat(static_cast<int>(dir.native()), name.c_str(), 0) == 0 || errno == ENOENT)
    return 0;
  return errno;
}

scratch_file::scratch_file(scratch_file&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      size_(std::exchange(other.size_, 0)),
      views_(std::exchange(other.views_, {})) {}

scratch_file& scratch_file::operator=(scratch_file&& other) noexcept {
  if (this != &other) {
    scratch_file gone(std::move(*this));
    handle_ = std::exchange(other.handle_, -1);
    size_ = std::exchange(other.size_, 0);
    views_ = std::exchange(other.views_, {});
  }
  return *this;
}

scratch_file::~scratch_file() {
  for (const view& v : views_)
    ::munmap(v.at, v.size);
  if (handle_ != -1)
    ::close(static_cast<int>(handle_));
}

char* scratch_file::grow(std::size_t size, int* error) {
  const int fd = static_cast<int>(handle_);
  // The file's blocks are taken now: a mapped page with no room behind it
  // on a full disk would end the process when written.
  if (int err = ::posix_fallocate(fd, static_cast<off_t>(size_), static_cast<off_t>(size));
      err != 0) {
    *error = err;
    return nullptr;
  }
  void* at =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(size_));
  if (at == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  views_.push_back({static_cast<char*>(at), size});
  size_ += size;
  return static_cast<char*>(at);
}

int open_scratch(const folder& dir, scratch_file* out) {
  const int at = static_cast<int>(dir.native());
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::openat(at, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // A file system without unnamed files refuses; a name unlinked at once
  // does then.
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return errno;
#endif
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    static std::atomic<unsigned> counter{0};
    const std::string name = ".kivrane-scratch-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1));
    fd = ::openat(at, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST)
        return errno;
      continue;
    }
    if (::unlinkat(at, name.c_str(), 0) != 0) {
      const int err = errno;
      ::close(fd);
      return err;
    }
  }
  if (fd < 0)
    return EEXIST;
  *out = scratch_file();
  out->handle_ = fd;
  return 0;
}

int create_run_file(const folder& dir, const std::string& name, bool, file_id* id, int* error) {
  int fd =
      ::openat(static_cast<int>(dir.native()), name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  // The mode asked for is cut by the umask; the details file holds
  // sensitive numbers, so it is set whole.
  struct stat st;
  if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  *id = id_of(st);
  return fd;
}

int write_all(int handle, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(handle, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::FILE* create_new(const std::string& path, int* error, bool* exists) {
  *exists = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    *exists = errno == EEXIST;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    *error = errno;
    ::close(fd);
  }
  return f;
}

int replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int open_read(const std::string& path, int* error) {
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

std::string untrusted_because(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0)
    return {};
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return "it is owned by " + user_text(st.st_uid) +
           ", who is neither the user running Kivrane nor root";
  }
  if ((st.st_mode & S_IWOTH) != 0)
    return "every user may write to it";
  return {};
}

std::string untrusted_link_because(const std::string& path, int handle) {
  // The chain is judged after the file was opened, and must still lead to
  // the opened file: a trusted link swapped for a planted one and back
  // meanwhile cannot pass.
  constexpr int most_links = 40;
  std::string at = path;
  for (int links = 0; links <= most_links; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0)
      return "it no longer leads to the file that was opened";
    if (!S_ISLNK(st.st_mode)) {
      struct stat opened;
      if (::fstat(handle, &opened) != 0 || opened.st_dev != st.st_dev ||
          opened.st_ino != st.st_ino) {
        return "it no longer leads to the file that was opened";
      }
      return {};
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      return "it is reached through the symbolic link '" + at + "' owned by " +
             user_text(st.st_uid) + ", who is neither the user running Kivrane nor root";
    }
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0)
      return "it no longer leads to the file that was opened";
    target.resize(static_cast<std::size_t>(n));
    at = target.front() == '/' ? target : parent_of(at) + "/" + target;
  }
  return "it is reached through more than " + std::to_string(most_links) + " symbolic links";
}

long long read(int handle, char* buffer, std::size_t size, int* error) {
  for (;;) {
    ssize_t n = ::read(handle, buffer, size);
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    *error = errno;
    return -1;
  }
}

long long read_at(int handle, char* buffer, std::size_t size, std::uint64_t offset, int* error) {
  struct stat st;
  if (detail::read_fault_set() && ::fstat(handle, &st) == 0) {
    const long long allowed = detail::readable(id_of(st), offset, size, error);
    if (allowed < 0)
      return -1;
    size = static_cast<std::size_t>(allowed);
  }
  for (;;) {
    ssize_t n = ::pread(handle, buffer, size, static_cast<off_t>(offset));
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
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

void close(int handle) {
  ::close(handle);
}

std::vector<std::string> arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string enter_user_folder(std::vector<std::string>*) {
  return "";
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool can_read(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

bool can_write(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

bool host_name(std::string* name) {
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
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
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

namespace {

// The absolute, link-free form of `path`, or empty when it has none.
std::string real_path(const char* path) {
  if (path == nullptr)
    return {};
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr)
    return {};
  std::string out = resolved;
  std::free(resolved);
  return out;
}

}  // namespace

std::string executable_folder() {
  std::string path = real_path("/proc/self/exe");
#if __has_include(<sys/auxv.h>) && defined(AT_EXECFN)
  // Without /proc the name the program was started by, as the kernel
  // passed it, relative to the folder it was started in.
  if (path.empty())
    path = real_path(reinterpret_cast<const char*>(::getauxval(AT_EXECFN)));
#endif
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

void* load_module(const std::string& path, std::string* error) {
  ::dlerror();
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    *error = reason != nullptr ? reason : path + ": cannot be loaded";
  }
  return module;
}

void* module_symbol(void* module, const char* name) {
  return ::dlsym(module, name);
}

}  // namespace platform
