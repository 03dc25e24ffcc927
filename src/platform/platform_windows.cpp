// Windows side of the platform layer. Paths are UTF-8 in the program and
// UTF-16 at every Win32 call; absolute paths too long for the classic limit
// are passed in their \\?\ form. Win32 error codes are what this side
// reports; C runtime (errno) codes have a function of their own.
#include "platform/platform.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/read_fault.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

using wide_text::narrow;
using wide_text::wide;

// Paths this long or longer reach Win32 in their \\?\ form, which lifts
// the classic limit of 260 characters.
constexpr std::size_t classic_limit = MAX_PATH - 12;

// The UTF-16 form of `path` for a Win32 call.
std::wstring native(const std::string& path) {
  std::wstring w = wide(path);
  if (w.size() < classic_limit || w.rfind(L"\\\\?\\", 0) == 0)
    return w;
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0)
    return w;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0)
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A kernel object handle, closed when the value goes.
struct owned_handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit owned_handle(HANDLE handle) : h(handle) {}
  ~owned_handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr)
      ::CloseHandle(h);
  }
  owned_handle(const owned_handle&) = delete;
  owned_handle& operator=(const owned_handle&) = delete;
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  HANDLE release() {
    HANDLE out = h;
    h = INVALID_HANDLE_VALUE;
    return out;
  }
};

std::uint64_t join64(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The security of a run file: an access-control list that grants the
// running user, and no one else, full access, inherited from no folder.
// Built once; `valid` is false when the user's identity cannot be had.
struct owner_only_security {
  bool valid = false;
  std::unique_ptr<unsigned char[]> user;  // TOKEN_USER
  std::unique_ptr<unsigned char[]> acl;
  SECURITY_DESCRIPTOR descriptor = {};
  SECURITY_ATTRIBUTES attributes = {};

  owner_only_security() {
    HANDLE token_handle = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token_handle))
      return;
    owned_handle token(token_handle);
    DWORD length = 0;
    ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &length);
    if (length == 0)
      return;
    user = std::make_unique<unsigned char[]>(length);
    if (!::GetTokenInformation(token.h, TokenUser, user.get(), length, &length))
      return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
    DWORD acl_size = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                        ::GetLengthSid(sid) - sizeof(DWORD));
    acl = std::make_unique<unsigned char[]>(acl_size);
    PACL list = reinterpret_cast<PACL>(acl.get());
    if (!::InitializeAcl(list, acl_size, ACL_REVISION) ||
        !::AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
    valid = true;
  }

  PACL list() const { return reinterpret_cast<PACL>(acl.get()); }
};

const owner_only_security& owner_only() {
  static const owner_only_security security;
  return security;
}

// Winsock is started once, before the first name query.
void start_sockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

std::string_view line_ending() {
  return "\r\n";
}

char separator() {
  return '\\';
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

std::string error_text(int code, const std::string& path) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = n != 0 ? narrow(std::wstring_view(buffer, n)) : "Unknown error";
  if (buffer != nullptr)
    ::LocalFree(buffer);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n'))
    message.pop_back();
  std::string out = "[Error " + std::to_string(code) + "] " + message;
  if (!path.empty())
    out += ": '" + path + "'";
  return out;
}

std::string errno_text(int code, const std::string& path) {
  std::string out = "[Errno " + std::to_string(code) + "] " + std::strerror(code);
  if (!path.empty())
    out += ": '" + path + "'";
  return out;
}

// Windows handles have no per-process soft limit to raise.
void raise_open_file_limit() {}

// Folders are kernel handles, which have no limit of their own here.
std::size_t open_file_limit() {
  return 0;
}

void guard_standard_streams() {
  // A stream without a handle (a program started detached, or with one
  // closed) is pointed at NUL, so the C runtime never hands its number to
  // a file the run opens. Windows has no SIGPIPE: a write to a closed pipe
  // fails with ERROR_NO_DATA.
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::FILE* streams[] = {stdin, stdout, stderr};
  for (int i = 0; i < 3; ++i) {
    HANDLE h = ::GetStdHandle(which[i]);
    if (h != nullptr && h != INVALID_HANDLE_VALUE && ::_fileno(streams[i]) >= 0)
      continue;
    std::FILE* reopened = nullptr;
    ::freopen_s(&reopened, "NUL", i == 0 ? "r" : "w", streams[i]);
  }
}

int last_error() {
  return static_cast<int>(::GetLastError());
}

namespace {

// Opens `path` for queries only; folders too, links followed.
HANDLE open_for_query(const std::string& path) {
  return ::CreateFileW(native(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Follows the link `path` to fill `e`'s kind, size and identity.
void follow_link(const std::string& path, folder_entry* e) {
  owned_handle h(open_for_query(path));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !::GetFileInformationByHandle(h.h, &info)) {
    e->error = static_cast<int>(::GetLastError());
    return;
  }
  e->folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!e->folder) {
    e->size = join64(info.nFileSizeHigh, info.nFileSizeLow);
    e->id = {info.dwVolumeSerialNumber, join64(info.nFileIndexHigh, info.nFileIndexLow)};
    e->has_id = true;
  }
}

}  // namespace

bool identify(const std::string& path, file_id* id) {
  owned_handle h(open_for_query(path));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !::GetFileInformationByHandle(h.h, &info))
    return false;
  id->device = info.dwVolumeSerialNumber;
  id->inode = join64(info.nFileIndexHigh, info.nFileIndexLow);
  return true;
}

bool identify_entry(const std::string& path, file_id* id) {
  owned_handle h(::CreateFileW(
      native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !::GetFileInformationByHandle(h.h, &info))
    return false;
  id->device = info.dwVolumeSerialNumber;
  id->inode = join64(info.nFileIndexHigh, info.nFileIndexLow);
  return true;
}

folder& folder::operator=(folder&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1)
      ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

folder::~folder() {
  if (handle_ != -1)
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

file_id id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, join64(info.nFileIndexHigh, info.nFileIndexLow)};
}

// The path of the open handle `h` in its \\?\ form, or empty when it
// cannot be had.
std::wstring path_of(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                          FILE_NAME_NORMALIZED);
    if (n == 0)
      return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

// Opens `name` in the folder `parent` with `access`, never through a
// reparse point that is a link (a symbolic link or junction in its place
// is refused with ERROR_CANT_ACCESS_FILE), and fills `info`. Returns the
// handle, or INVALID_HANDLE_VALUE with the error in `*error`.
HANDLE open_below(const folder& parent, const std::string& name, DWORD access, DWORD flags,
                  BY_HANDLE_FILE_INFORMATION* info, int* error) {
  std::wstring full = path_of(reinterpret_cast<HANDLE>(parent.native()));
  if (full.empty()) {
    *error = static_cast<int>(::GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  full += L'\\';
  full += wide(name);
  owned_handle h(::CreateFileW(full.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                               flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) {
    *error = static_cast<int>(::GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  if (!::GetFileInformationByHandle(h.h, info)) {
    *error = static_cast<int>(::GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(h.h, FileAttributeTagInfo, &tag, sizeof tag) ||
        tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
      *error = ERROR_CANT_ACCESS_FILE;
      return INVALID_HANDLE_VALUE;
    }
  }
  return h.release();
}

}  // namespace

int open_folder(const std::string& path, folder* out, file_id* id) {
  owned_handle h(::CreateFileW(native(path).c_str(), FILE_LIST_DIRECTORY, share_all, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !::GetFileInformationByHandle(h.h, &info))
    return static_cast<int>(::GetLastError());
  *id = id_of(info);
  *out = folder(reinterpret_cast<std::intptr_t>(h.release()));
  return 0;
}

int open_subfolder(const folder& parent, const std::string& name, folder* out, file_id* id) {
  BY_HANDLE_FILE_INFORMATION info;
  int err = 0;
  owned_handle h(
      open_below(parent, name, FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS, &info, &err));
  if (!h.valid())
    return err;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return ERROR_DIRECTORY;
  *id = id_of(info);
  *out = folder(reinterpret_cast<std::intptr_t>(h.release()));
  return 0;
}

int list_folder(folder& dir, std::size_t, const std::function<void(folder_entry&)>& each) {
  // The listing comes from the open handle, a block at a time, with
  // attributes, sizes and file indexes, so only links need a query.
  HANDLE h = reinterpret_cast<HANDLE>(dir.native());
  BY_HANDLE_FILE_INFORMATION self;
  if (!::GetFileInformationByHandle(h, &self))
    return static_cast<int>(::GetLastError());
  const std::wstring here = path_of(h);
  alignas(8) unsigned char block[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  folder_entry e;
  for (;;) {
    if (!::GetFileInformationByHandleEx(h, kind, block, sizeof block)) {
      DWORD code = ::GetLastError();
      return code == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(code);
    }
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(block + at);
      std::wstring_view name(d->FileName, d->FileNameLength / sizeof(WCHAR));
      if (name != L"." && name != L"..") {
        e = folder_entry{};
        e.name = narrow(name);
        // Symbolic links and junctions are links (a reparse point's tag is
        // in the EaSize field); other reparse points are the files they
        // stand for.
        e.link = (d->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                 (d->EaSize == IO_REPARSE_TAG_SYMLINK || d->EaSize == IO_REPARSE_TAG_MOUNT_POINT);
        if (e.link) {
          follow_link(narrow(here) + '\\' + e.name, &e);
        } else {
          e.folder = (d->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
          e.size = e.folder ? 0 : static_cast<std::uint64_t>(d->EndOfFile.QuadPart);
          e.id = {self.dwVolumeSerialNumber, static_cast<std::uint64_t>(d->FileId.QuadPart)};
          e.has_id = true;
        }
        each(e);
      }
      if (d->NextEntryOffset == 0)
        break;
      at += d->NextEntryOffset;
    }
  }
}

int open_in(const folder& parent, const std::string& name, open_status* st, int* error) {
  BY_HANDLE_FILE_INFORMATION info;
  owned_handle h(open_below(parent, name, GENERIC_READ, FILE_ATTRIBUTE_NORMAL, &info, error));
  if (!h.valid())
    return -1;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(h.h) != FILE_TYPE_DISK) {
    *error = ERROR_INVALID_FUNCTION;
    return -1;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h.h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  h.release();
  st->id = id_of(info);
  st->size = join64(info.nFileSizeHigh, info.nFileSizeLow);
  return fd;
}

void private_handles() {}

bool is_link_error(int code) {
  return code == ERROR_CANT_ACCESS_FILE;
}

bool is_terminal(std::FILE* f) {
  return ::_isatty(::_fileno(f)) != 0;
}

std::size_t terminal_columns(std::FILE* f) {
  HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f)));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info))
    return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

unsigned core_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  unsigned n = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1)
      ++n;
  }
  return n > 0 ? n : 1;
}

int open_report_folder(const std::string& path, folder* out, std::string* refusal) {
  // Windows has no sticky folders: a link is refused only through the
  // folder's own security. The handle is opened with no sharing of delete,
  // so the folder cannot be renamed or replaced while the run holds it.
  refusal->clear();
  owned_handle h(::CreateFileW(native(path).c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid())
    return static_cast<int>(::GetLastError());
  *out = folder(reinterpret_cast<std::intptr_t>(h.release()));
  return 0;
}

int lock_folder(const folder& dir) {
  // A folder handle takes no byte-range lock: the lock is a file of its
  // own, opened without sharing and deleted when the run's handle closes.
  std::wstring full = path_of(reinterpret_cast<HANDLE>(dir.native()));
  if (full.empty())
    return static_cast<int>(::GetLastError());
  full += L"\\.Vantrel_lock";
  HANDLE h = ::CreateFileW(full.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    return code == ERROR_SHARING_VIOLATION ? lock_busy : static_cast<int>(code);
  }
  // Held, never closed, until the process ends: its end releases the
  // lock.
  return 0;
}

std::string entry_kind(const folder& dir, const std::string& name, bool* is_folder) {
  *is_folder = false;
  std::wstring full = path_of(reinterpret_cast<HANDLE>(dir.native()));
  if (full.empty())
    return {};
  full += L'\\';
  full += wide(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data))
    return {};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return "a link";
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *is_folder = true;
    return "a folder";
  }
  return "a file";
}

int remove_entry(const folder& dir, const std::string& name) {
  std::wstring full = path_of(reinterpret_cast<HANDLE>(dir.native()));
  if (full.empty())
    return static_cast<int>(::GetLastError());
  full += L'\\';
  full += wide(name);
  // A read-only or hidden file of an earlier run is cleared first;
  // DeleteFileW removes a link itself, never its target.
  DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0
                                                                        : static_cast<int>(code);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ::RemoveDirectoryW(full.c_str()) ? 0 : static_cast<int>(::GetLastError());
  }
  ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (::DeleteFileW(full.c_str()))
    return 0;
  DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(code);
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
    ::UnmapViewOfFile(v.at);
  if (handle_ != -1)
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

char* scratch_file::grow(std::size_t size, int* error) {
  const std::uint64_t end = size_ + size;
  // The file's clusters are taken now: a mapped page with no room behind
  // it on a full disk would end the process when written.
  LARGE_INTEGER at_end;
  at_end.QuadPart = static_cast<LONGLONG>(end);
  if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), at_end, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(reinterpret_cast<HANDLE>(handle_))) {
    *error = static_cast<int>(::GetLastError());
    return nullptr;
  }
  // Each piece gets a mapping of its own, which its view keeps alive once
  // the mapping's handle is closed.
  owned_handle mapping(::CreateFileMappingW(reinterpret_cast<HANDLE>(handle_), nullptr,
                                            PAGE_READWRITE, static_cast<DWORD>(end >> 32),
                                            static_cast<DWORD>(end), nullptr));
  if (!mapping.valid()) {
    *error = static_cast<int>(::GetLastError());
    return nullptr;
  }
  void* at = ::MapViewOfFile(mapping.h, FILE_MAP_WRITE, static_cast<DWORD>(size_ >> 32),
                             static_cast<DWORD>(size_), size);
  if (at == nullptr) {
    *error = static_cast<int>(::GetLastError());
    return nullptr;
  }
  views_.push_back({static_cast<char*>(at), size});
  size_ = end;
  return static_cast<char*>(at);
}

int open_scratch(const folder& dir, scratch_file* out) {
  std::wstring base = path_of(reinterpret_cast<HANDLE>(dir.native()));
  if (base.empty())
    return static_cast<int>(::GetLastError());
  const owner_only_security& security = owner_only();
  for (int attempt = 0; attempt < 100; ++attempt) {
    static std::atomic<unsigned> counter{0};
    const std::wstring full = base + L"\\.kivrane-scratch-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1));
    // Shared with no one, deleted when its last handle closes, which the
    // system does for a process however it ends.
    HANDLE h = ::CreateFileW(
        full.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
        security.valid ? const_cast<SECURITY_ATTRIBUTES*>(&security.attributes) : nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_EXISTS)
        continue;
      return static_cast<int>(err);
    }
    *out = scratch_file();
    out->handle_ = reinterpret_cast<std::intptr_t>(h);
    return 0;
  }
  return ERROR_FILE_EXISTS;
}

int create_run_file(const folder& dir, const std::string& name, bool hidden, file_id* id,
                    int* error) {
  std::wstring full = path_of(reinterpret_cast<HANDLE>(dir.native()));
  if (full.empty()) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  full += L'\\';
  full += wide(name);
  const owner_only_security& security = owner_only();
  // CREATE_NEW fails on anything standing at the name, a link included.
  owned_handle h(::CreateFileW(
      full.c_str(), FILE_APPEND_DATA | SYNCHRONIZE | WRITE_DAC, FILE_SHARE_READ,
      security.valid ? const_cast<SECURITY_ATTRIBUTES*>(&security.attributes) : nullptr, CREATE_NEW,
      hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.h, &info)) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  *id = id_of(info);
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.h), _O_APPEND | _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    return -1;
  }
  h.release();
  return fd;
}

int write_all(int handle, const char* data, std::size_t size) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
  while (size > 0) {
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD wrote = 0;
    if (!::WriteFile(h, data, want, &wrote, nullptr))
      return static_cast<int>(::GetLastError());
    data += wrote;
    size -= wrote;
  }
  return 0;
}

std::FILE* create_new(const std::string& path, int* error, bool* exists) {
  *exists = false;
  const owner_only_security& security = owner_only();
  owned_handle h(::CreateFileW(
      native(path).c_str(), GENERIC_WRITE, 0,
      security.valid ? const_cast<SECURITY_ATTRIBUTES*>(&security.attributes) : nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) {
    *error = static_cast<int>(::GetLastError());
    *exists = *error == ERROR_FILE_EXISTS || *error == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.h), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    return nullptr;
  }
  h.release();
  std::FILE* f = ::_fdopen(fd, "wb");
  if (f == nullptr) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    ::_close(fd);
  }
  return f;
}

int replace_file(const std::string& from, const std::string& to) {
  if (::MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return 0;
  return static_cast<int>(::GetLastError());
}

namespace {

HANDLE os_handle(int handle) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
}

}  // namespace

int open_read(const std::string& path, int* error) {
  owned_handle h(::CreateFileW(native(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  // Pipes, consoles and devices are never read: they could block or never
  // end.
  if (::GetFileType(h.h) != FILE_TYPE_DISK) {
    *error = ERROR_INVALID_FUNCTION;
    return -1;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    return -1;
  }
  h.release();
  return fd;
}

namespace {

// Whether `sid` is the well-known SID `type`.
bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != 0;
}

// "user DOMAIN\\name", or "user S-1-5-..." when the name cannot be found.
std::string sid_text(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return "user " + narrow(domain) + "\\" + narrow(name);
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text))
    return "an unknown user";
  std::string out = "user " + narrow(text);
  ::LocalFree(text);
  return out;
}

}  // namespace

// The owner must be the running user, the Administrators group or SYSTEM;
// no allowed entry of the DACL may let Everyone, Authenticated Users or
// Users write the data.
std::string untrusted_because(int handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(os_handle(handle), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  const owner_only_security& self = owner_only();
  const bool running_user =
      self.valid &&
      ::EqualSid(reinterpret_cast<TOKEN_USER*>(self.user.get())->User.Sid, owner) != 0;
  std::string why;
  if (owner != nullptr && !running_user && !is_well_known(owner, WinBuiltinAdministratorsSid) &&
      !is_well_known(owner, WinLocalSystemSid)) {
    why = "it is owned by " + sid_text(owner) +
          ", who is neither the user running Kivrane nor an administrator";
  } else if (dacl == nullptr) {
    why = "every user may write to it";  // a null DACL grants everyone everything
  } else {
    const DWORD write = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount && why.empty(); ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace))
        continue;
      auto* header = static_cast<ACE_HEADER*>(ace);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
        continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      PSID who = reinterpret_cast<PSID>(&allowed->SidStart);
      if ((allowed->Mask & write) != 0 &&
          (is_well_known(who, WinWorldSid) || is_well_known(who, WinAuthenticatedUserSid) ||
           is_well_known(who, WinBuiltinUsersSid))) {
        why = "every user may write to it";
      }
    }
  }
  ::LocalFree(descriptor);
  return why;
}

// Creating a symbolic link on Windows takes a privilege other users lack,
// so a customisation file's trust rests on the file itself.
std::string untrusted_link_because(const std::string&, int) {
  return {};
}

long long read(int handle, char* buffer, std::size_t size, int* error) {
  DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(os_handle(handle), buffer, want, &got, nullptr)) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  return got;
}

long long read_at(int handle, char* buffer, std::size_t size, std::uint64_t offset, int* error) {
  // A read at an offset moves a synchronous handle's position, which is
  // put back so that read() goes on where it was.
  HANDLE h = os_handle(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (detail::read_fault_set() && ::GetFileInformationByHandle(h, &info)) {
    const long long allowed = detail::readable(id_of(info), offset, size, error);
    if (allowed < 0)
      return -1;
    size = static_cast<std::size_t>(allowed);
  }
  LARGE_INTEGER zero = {};
  LARGE_INTEGER position = {};
  if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  BOOL ok = ::ReadFile(h, buffer, want, &got, &at);
  DWORD code = ok ? 0 : ::GetLastError();
  ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  if (!ok && code != ERROR_HANDLE_EOF) {
    *error = static_cast<int>(code);
    return -1;
  }
  return ok ? got : 0;
}

long long size(int handle, int* error) {
  LARGE_INTEGER length;
  if (!::GetFileSizeEx(os_handle(handle), &length)) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  return length.QuadPart;
}

void close(int handle) {
  ::_close(handle);
}

std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr)
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i)
    out.push_back(narrow(words[i]));
  ::LocalFree(words);
  return out;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(native(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool can_read(const std::string& path) {
  return ::_waccess(native(path).c_str(), 4) == 0;
}

bool can_write(const std::string& path) {
  return ::_waccess(native(path).c_str(), 2) == 0;
}

bool host_name(std::string* name) {
  start_sockets();
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    *name = error_text(::WSAGetLastError(), "");
    return false;
  }
  *name = buffer;
  return true;
}

bool resolve(const std::string& name, std::string* address) {
  start_sockets();
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // getaddrinfo's codes are Winsock error codes.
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
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash));
}

void* load_module(const std::string& path, std::string* error) {
  // The module's own folder is searched for the libraries it needs, as the
  // program's folder is for the program's.
  HMODULE module = ::LoadLibraryExW(native(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    *error = error_text(static_cast<int>(::GetLastError()), path);
  return reinterpret_cast<void*>(module);
}

void* module_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace platform
