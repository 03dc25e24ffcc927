// Windows side of the test helpers: scratch folders, running a program, and
// the platform's rules for run files.
#include <windows.h>

#include <aclapi.h>

#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/wide_text.h"
#include "support.h"

namespace fs = std::filesystem;

namespace support {

// Builds the Windows versions of helpers that portable tests call with narrow strings, which are
// widened before they reach a system call. run_command turns arguments and variable changes into
// the two strings CreateProcessW takes, then lets one thread per output pipe collect text while it
// waits for the child. A scratch object owns one folder from constructor to destructor, and the
// destructor undoes marks such as those hide sets. owner_only reads a file's access list back and
// compares it with the current user.
const char* const line_ending = "\r\n";
const bool has_hidden_attribute = true;
const char separator = '\\';

namespace {

using wide_text::narrow;
using wide_text::wide;

// `arg` quoted for the command line so that the C runtime's parser gives
// it back unchanged.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument still needs its quotes, or it would vanish from the command line and shift
  // those after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so the count is held until the next character
    // is known. One backslash and a quote become three backslashes and the quote, while the one in
    // C:\my dir stays single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The current environment with `changes` applied (an empty value removes
// the variable) and DISPLAY removed unless `changes` names it, as a block
// for CreateProcessW.
std::wstring environment_block(const std::map<std::string, std::string>& changes) {
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of zero-terminated entries, ended by an empty one.
  for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
    std::wstring entry = p;
    // The search skips the first character because Windows keeps entries such as =C:=C:\work,
    // whose name itself starts with an equals sign.
    std::size_t equals = entry.find(L'=', 1);
    if (equals != std::wstring::npos)
      vars[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  ::FreeEnvironmentStringsW(block);
  if (changes.find("DISPLAY") == changes.end())
    vars.erase(L"DISPLAY");
  for (const auto& [name, value] : changes) {
    if (value.empty())
      vars.erase(wide(name));
    else
      vars[wide(name)] = wide(value);
  }
  std::wstring out;
  for (const auto& [name, value] : vars)
    out += name + L"=" + value + L'\0';
  return out + L'\0';
}

// Reads the pipe `from` to its end into `*into`.
void drain(HANDLE from, std::string* into) {
  char buffer[65536];
  DWORD got = 0;
  // ReadFile fails once the last write end is closed and the pipe is empty, which is the normal
  // way out.
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
    into->append(buffer, got);
}

// The one-entry, protected list that run files carry, taken apart.
bool single_owner_entry(PACL dacl, PSID user) {
  // A null list grants access to everyone, so it must not pass as a private one.
  if (dacl == nullptr || dacl->AceCount != 1)
    return false;
  void* ace = nullptr;
  if (!::GetAce(dacl, 0, &ace))
    return false;
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  // The identifier is stored inside the entry, starting at SidStart, hence the address. The mask
  // must hold the full set of rights, not just some of them.
  return allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
         (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS &&
         ::EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), user);
}

}  // namespace

// A failed query also gives false, so a missing file looks the same as one open to others.
bool owner_only(const std::string& path) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  // Holds the TOKEN_USER and the identifier it points to, so it must outlive the comparison below.
  unsigned char user[256];
  DWORD length = 0;
  bool have_user = ::GetTokenInformation(token, TokenUser, user, sizeof user, &length) != 0;
  ::CloseHandle(token);
  if (!have_user)
    return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // Without the protected flag the list could take on entries from the parent folder.
  bool is_protected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                      (control & SE_DACL_PROTECTED) != 0;
  // The list lies inside the descriptor, so it is checked before that is freed.
  bool ok = is_protected && single_owner_entry(dacl, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  ::LocalFree(descriptor);
  return ok;
}

bool hidden(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  // The failure value has every bit set and would otherwise read as hidden.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

void hide(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    ::SetFileAttributesW(wide(path).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

// Replaces the whole attribute set, where hide adds to it.
void make_read_only_hidden(const std::string& path) {
  ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

scratch::scratch() {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / (L"kivrane-test-" + std::to_wstring(random()));
    std::error_code ec;
    // False for a name already taken, so a folder left by another run is never adopted.
    if (fs::create_directory(candidate, ec)) {
      path = narrow(candidate.wstring());
      return;
    }
  }
  throw std::runtime_error("no scratch folder could be made");
}

// The filesystem calls report through ec, since an exception must not leave a destructor.
scratch::~scratch() {
  // Tests mark files read-only or hidden on purpose; the marks go first, so
  // that removal can reach everything.
  std::error_code ec;
  fs::path root(wide(path));
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    ::SetFileAttributesW(it->path().c_str(),
                         it->is_directory(ec) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(root, ec);
}

std::string scratch::operator/(const std::string& name) const {
  return path + separator + native(name);
}

result run_command(const std::vector<std::string>& args, const std::string& cwd,
                   const std::map<std::string, std::string>& env, int timeout_seconds) {
  thread_setting(cwd);
  // The child inherits the write ends; the read ends are taken out of inheritance again just
  // below.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !::CreatePipe(&err_read, &err_write, &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  // Reading from NUL gives end of file at once, so a child that reads its input does not wait for
  // a keyboard.
  HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  std::wstring command;
  for (const std::string& a : args)
    command += (command.empty() ? L"" : L" ") + quoted(wide(a));
  std::wstring block = environment_block(env);
  std::wstring folder = wide(cwd);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. The
  // parent's write ends are closed right after, or the readers would never see the end of the
  // pipes.
  BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                  folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  ::CloseHandle(null);
  result r{-1, "", ""};
  if (!started) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    // The status a POSIX shell gives for a command it cannot find.
    r.status = 127;
    return r;
  }
  // With a single reader, a child that filled the other pipe would block and never exit.
  std::thread out_reader(drain, out_read, &r.out);
  std::thread err_reader(drain, err_read, &r.err);
  // A child that outlasts the limit is ended with 137, and the second wait is needed because
  // termination is not immediate.
  if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_seconds) * 1000) !=
      WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 128 + 9);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  // r.out and r.err belong to the readers until these joins return.
  out_reader.join();
  err_reader.join();
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  // Crash codes turn negative here: 0xC0000005 becomes -1073741819.
  r.status = static_cast<int>(status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  return r;
}

}  // namespace support
