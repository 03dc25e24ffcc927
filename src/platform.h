// Everything that differs between POSIX and Windows. One source file per
// platform implements it; CMake picks the one to build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The line ending written for every newline in a run file: "\n" on POSIX,
// "\r\n" on Windows.
std::string_view line_ending();

// The separator put between a folder's path and an entry's name.
char separator();

// True when `c` ends a path component ('/' on POSIX; '\\' and '/' on
// Windows).
bool is_separator(char c);

// Resets a file's attributes to normal (Windows); does nothing elsewhere.
// Failures are ignored.
void reset_attributes(const std::string& path);

// Marks a file hidden (Windows); does nothing elsewhere. Failures are
// ignored.
void hide(const std::string& path);

// The platform's description of OS error `code` met on `path`, in the
// form "[Errno 2] No such file or directory: 'path'"; without the path part
// when `path` is empty.
std::string error_text(int code, const std::string& path);

// The description of C runtime error `code` (an errno value, as the C and
// C++ libraries' streams leave it) in the same form. On POSIX the same as
// error_text; on Windows, whose OS codes are not errno values, its own.
std::string errno_text(int code, const std::string& path);

// The code of the last OS error of this thread (errno on POSIX, the Win32
// code on Windows): the code for error_text.
int last_error();

// Identity of a file on its device: equal for two paths that name the same
// file, whatever the links between them.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const file_id&) const = default;
};

// Fills `id` with the identity of the file `path` names, following links.
// Returns false when the file cannot be queried.
bool identify(const std::string& path, file_id* id);

// One entry of a folder listing with the status the target walk tests.
struct folder_entry {
  std::string name;
  bool folder = false;     // a folder, links followed
  bool link = false;       // the entry itself is a symbolic link
  std::uint64_t size = 0;  // links followed; not filled for folders
  bool has_id = false;     // whether `id` is filled (files only)
  file_id id;
  int error = 0;  // OS error code of a status query that failed, or of a
                  // full path too long for the platform; such an entry is
                  // never a folder
};

// Lists the folder `path` in the platform's order, without the entries for
// the folder itself and its parent, each with its status. Queries as little
// as the listing leaves open: an entry that is no link costs one query.
// Returns 0, or the OS error code when the folder cannot be listed (then
// `entries` is empty).
int list_folder(const std::string& path, std::vector<folder_entry>* entries);

// Creates or truncates `path` so it exists with length 0, readable and
// writable by the owner only. Returns 0 on success, otherwise the OS error
// code.
int create_empty(const std::string& path);

// Opens `path` for appending, creating it owner-only when absent. Returns
// the stream, or nullptr with the OS error code in `*error`.
std::FILE* open_append(const std::string& path, int* error);

// Opens a file for reading raw bytes without ever blocking (a FIFO or a
// device is refused, not waited on). Returns a handle >= 0, or -1 with the
// OS error code in `*error`.
int open_read(const std::string& path, int* error);

// Reads up to `size` bytes at the current position. Returns the count read
// (0 at the end of the file), or -1 with the OS error code in `*error`.
long long read(int handle, char* buffer, std::size_t size, int* error);

// Reads up to `size` bytes at `offset` without moving the position.
// Returns as read().
long long read_at(int handle, char* buffer, std::size_t size, std::uint64_t offset, int* error);

// The size of an open file in bytes, or -1 with the OS error code.
long long size(int handle, int* error);

// Closes a handle from open_read().
void close(int handle);

// Access tests for read and write permission of the running process.
bool can_read(const std::string& path);
bool can_write(const std::string& path);

// The host's name, or false with the error's text in `*name`.
bool host_name(std::string* name);

// The dotted IPv4 address of host `name`, or false with the error's text
// in `*address`.
bool resolve(const std::string& name, std::string* address);

// The absolute path of the folder holding the running program's file,
// links resolved; empty when it cannot be found.
std::string executable_folder();

// Loads the shared module at `path` with all its symbols bound at once and
// kept to itself. Returns its handle, never released, or nullptr with the
// loader's reason in `*error`.
void* load_module(const std::string& path, std::string* error);

// The address of the exported symbol `name` of a loaded module, or nullptr
// when it has none.
void* module_symbol(void* module, const char* name);

}  // namespace platform
