// The working folder of the Start-menu shortcut on Windows (see
// enter_user_folder in platform.h).
#include <windows.h>

#include "platform/platform.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

// %LOCALAPPDATA%\Kivrane, or empty when the variable is not set.
std::wstring user_folder() {
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (n == 0)
    return L"";
  std::wstring base(n, L'\0');
  const DWORD written = ::GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), n);
  if (written == 0 || written >= n)
    return L"";
  base.resize(written);
  if (base.back() != L'\\')
    base += L'\\';
  return base + L"Kivrane";
}

}  // namespace

std::string enter_user_folder(std::vector<std::string>* args) {
  if (args->empty() || args->front() != "/user-folder")
    return "";
  args->erase(args->begin());
  const std::wstring path = user_folder();
  if (path.empty())
    return "Cannot find the user's folder: LOCALAPPDATA is not set";
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return "Cannot make the working folder - " + error_text(last_error(), wide_text::narrow(path));
  if (!::SetCurrentDirectoryW(path.c_str()))
    return "Cannot enter the working folder - " + error_text(last_error(), wide_text::narrow(path));
  return "";
}

}  // namespace platform
