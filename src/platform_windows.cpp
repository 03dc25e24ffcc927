// Windows side of the platform layer.
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string_view line_ending() { return "\r\n"; }

char separator() { return '\\'; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

void reset_attributes(const std::string& path) {
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

void hide(const std::string& path) { ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN); }

std::string error_text(int code, const std::string& path) {
  // The zero fill leaves the message empty when the system has no text for the code, and the
  // result is then just "[Error N] ". System messages end in a line break, which is trimmed so
  // that the path can follow on the same line.
  char buffer[512] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string message = buffer;
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  std::string out = "[Error " + std::to_string(code) + "] " + message;
  if (!path.empty()) out += ": '" + path + "'";
  return out;
}

// Holds only until the next Win32 call that sets it, so it must be read straight after the
// failure.
int last_error() { return static_cast<int>(::GetLastError()); }

bool identify(const std::string& path, file_id* id) {
  // An access of 0 asks for the file's metadata alone, so the open does not clash with a program
  // that has the file open for itself. FILE_FLAG_BACKUP_SEMANTICS is needed to get a handle to a
  // folder.
  HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!ok) return false;
  id->device = info.dwVolumeSerialNumber;
  // The file index comes in two 32-bit halves: high 1 and low 2 make 0x100000002. The cast must
  // come before the shift, which would otherwise be done in 32 bits.
  id->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

namespace {

// Follows the link `path` to fill `e`'s kind, size and identity.
void follow_link(const std::string& path, folder_entry* e) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through the link to its target. A link
  // whose target is gone fails here, and the entry keeps the code in `error`.
  HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    e->error = static_cast<int>(::GetLastError());
    return;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) {
    e->error = static_cast<int>(::GetLastError());
  } else {
    e->folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    e->id = {info.dwVolumeSerialNumber,
             (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    e->has_id = true;
  }
  ::CloseHandle(h);
}

}  // namespace

// Returns 0 or the Windows code that ended the listing, with `entries` empty in the second case.
// Trouble with a single entry goes into its own `error` and does not stop the rest.
int list_folder(const std::string& path, std::vector<folder_entry>* entries) {
  entries->clear();
  std::string prefix = path;
  if (prefix.empty() || !is_separator(prefix.back()))
    prefix += '\\';
  WIN32_FIND_DATAA found;
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here, and the large fetch
  // takes more entries per query.
  HANDLE find = ::FindFirstFileExA((prefix + "*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // No match at all means an empty folder, such as the root of an empty drive, which has no "."
    // entry.
    return code == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(code);
  }
  // The listing carries attributes and sizes, so only links need a query.
  do {
    const char* name = found.cFileName;
    // Drops exactly "." and ".."; names such as ".git" or "..a" stay.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
      continue;
    folder_entry& e = entries->emplace_back();
    e.name = name;
    std::string full = prefix + e.name;
    // dwReserved0 holds the reparse tag only when the attribute is set, so that is tested first.
    // Reparse points with other tags are listed as ordinary files or folders.
    e.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
             (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
              found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    // MAX_PATH is 260 and counts the terminating null, so 259 characters is the longest path
    // accepted. A longer one stays in the list with an error and no query.
    if (full.size() >= MAX_PATH) {
      e.error = ERROR_FILENAME_EXCED_RANGE;
    } else if (e.link) {
      follow_link(full, &e);
    } else {
      e.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Only files get a size here, and the identity is not filled: follow_link() alone sets
      // `has_id`.
      if (!e.folder) {
        e.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      }
    }
  } while (::FindNextFileA(find, &found));
  // Read before FindClose(), which may replace the last error.
  DWORD code = ::GetLastError();
  ::FindClose(find);
  // Any other code means the listing broke off, and a partial one must not pass for the whole
  // folder.
  if (code != ERROR_NO_MORE_FILES) {
    entries->clear();
    return static_cast<int>(code);
  }
  return 0;
}

int create_empty(const std::string& path) {
  // CREATE_ALWAYS empties a file that exists, but with these attributes it is refused access when
  // that file is hidden or a system file; reset_attributes() clears those first.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::CloseHandle(h);
  return 0;
}

std::FILE* open_append(const std::string& path, int* error) {
  // Binary mode writes "\n" as it stands, so the text must already carry line_ending().
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) *error = static_cast<int>(::GetLastError());
  return f;
}

int open_read(const std::string& path, int* error) {
  // Text mode would turn "\r\n" into "\n" and end the file at a Ctrl-Z byte, so sizes and offsets
  // would no longer match the bytes read.
  int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  struct _stat64 st;
  // Devices and pipes are refused with the same code as a failed query.
  if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    *error = ERROR_INVALID_FUNCTION;
    ::_close(fd);
    return -1;
  }
  return fd;
}

long long read(int handle, char* buffer, std::size_t size, int* error) {
  int n = ::_read(handle, buffer, static_cast<unsigned>(size));
  if (n < 0) *error = static_cast<int>(::GetLastError());
  return n;
}

long long read_at(int handle, char* buffer, std::size_t size, std::uint64_t offset, int* error) {
  // The descriptor still owns this handle, so it must not be closed here.
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
  OVERLAPPED at = {};
  // The 64-bit offset is passed in halves: 5 GiB, 0x140000000, becomes OffsetHigh 1 and Offset
  // 0x40000000. On a handle opened this way the call also moves the file position, so a later
  // read() does not go on from where the last one ended.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(h, buffer, static_cast<DWORD>(size), &got, &at)) {
    DWORD code = ::GetLastError();
    // With an explicit offset, a read at or past the end fails with this code; it becomes 0, the
    // end of file that read() reports.
    if (code == ERROR_HANDLE_EOF) return 0;
    *error = static_cast<int>(code);
    return -1;
  }
  return got;
}

long long size(int handle, int* error) {
  struct _stat64 st;
  if (::_fstat64(handle, &st) != 0) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  return st.st_size;
}

void close(int handle) { ::_close(handle); }

bool can_read(const std::string& path) { return ::_access(path.c_str(), 4) == 0; }

bool can_write(const std::string& path) { return ::_access(path.c_str(), 2) == 0; }

bool host_name(std::string* name) {
  char buffer[256] = {};
  // Winsock must already be started in this process, or the call fails and `*name` gets the
  // reason.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    *name = error_text(::WSAGetLastError(), "");
    return false;
  }
  *name = buffer;
  return true;
}

bool resolve(const std::string& name, std::string* address) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // The result is itself a Windows error code, so error_text() can format it. As only IPv4 is
  // asked for, the address below is a sockaddr_in.
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    *address = error_text(rc, "");
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  *address = text;
  return true;
}

std::string executable_folder() {
  // The buffer grows until the whole path fits: the call cuts it short
  // without failing.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {};
    // A path that fits gives a length without its null, so below the buffer's size. A length equal
    // to the size means it was cut, and the buffer doubles: 260, 520, 1040.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The result has no separator at its end.
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// `path` must be absolute, as the search order used here is undefined for a relative one. On
// failure the result is null and `*error` holds the text.
void* load_module(const std::string& path, std::string* error) {
  // The module's own folder is searched for the libraries it needs, as the
  // program's folder is for the program's.
  HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    *error = error_text(static_cast<int>(::GetLastError()), path);
  return reinterpret_cast<void*>(module);
}

// Null when the module does not export `name`.
void* module_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace platform
