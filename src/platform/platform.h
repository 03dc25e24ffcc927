// Everything that differs between POSIX and Windows. One source file per
// platform implements it; CMake picks the one to build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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

// The platform's description of OS error `code` met on `path`, in the
// form "[Errno 2] No such file or directory: 'path'"; without the path part
// when `path` is empty.
std::string error_text(int code, const std::string& path);

// The description of C runtime error `code` (an errno value, as the C and
// C++ libraries' streams leave it) in the same form. On POSIX the same as
// error_text; on Windows, whose OS codes are not errno values, its own.
std::string errno_text(int code, const std::string& path);

// Raises the process's soft limit of open files to its hard limit, so
// that a deep tree or many threads are not short of handles. Does nothing
// where the system has no such limit or refuses.
void raise_open_file_limit();

// How many files the process may have open at once (the soft limit), or 0
// where the system sets no such limit or it cannot be had.
std::size_t open_file_limit();

// Makes the process safe to write to its standard streams, whoever started
// it: each of the three that is closed is opened on the null device (so no
// file the run opens takes its place), and a write to a pipe whose reader
// is gone fails instead of ending the process (SIGPIPE ignored).
void guard_standard_streams();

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

// As identify(), but of the entry `path` itself: a link is not followed.
bool identify_entry(const std::string& path, file_id* id);

// One entry of a folder listing with the status the target walk tests.
struct folder_entry {
  std::string name;
  bool folder = false;     // a folder, links followed
  bool link = false;       // the entry itself is a symbolic link
  std::uint64_t size = 0;  // links followed; not filled for folders
  bool has_id = false;     // whether `id` is filled
  file_id id;
  int error = 0;  // OS error code of a status query that failed, or of a
                  // full path too long for the platform; such an entry is
                  // never a folder
};

// An open folder: the handle files and subfolders are opened relative to,
// so that what was listed is what gets opened. Closed when it goes.
class folder {
 public:
  folder() = default;
  explicit folder(std::intptr_t handle) : handle_(handle) {}
  folder(folder&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  folder& operator=(folder&& other) noexcept;
  folder(const folder&) = delete;
  folder& operator=(const folder&) = delete;
  ~folder();
  bool is_open() const { return handle_ != -1; }
  std::intptr_t native() const { return handle_; }

 private:
  std::intptr_t handle_ = -1;
};

// Opens the folder `path`, links on the way and at its end followed (the
// search folder is the user's choice), and fills `*id` with its identity.
// Returns 0, or the OS error code.
int open_folder(const std::string& path, folder* out, file_id* id);

// Opens the entry `name` of the open folder `parent` as a folder, without
// following a link in its place, and fills `*id`. Returns 0, or the OS
// error code (a link or anything but a folder is an error).
int open_subfolder(const folder& parent, const std::string& name, folder* out, file_id* id);

// Calls `each` for every entry of the open folder `dir` in the platform's
// order, without the entries for the folder itself and its parent, each
// with its status, as it is read: a listing is never held whole. Queries
// as little as the listing leaves open: an entry that is no link costs one
// query. `prefix_size` is the length of an entry's full path before its
// name (the folder's path and its separator), for the length rule a full
// path must keep. The entry given to `each` is reused for the
// next one. The listing may read through `dir` itself, so a folder handle
// is listed once. Returns 0, or the OS error code when the listing fails
// (what was given to `each` before stays given).
int list_folder(folder& dir, std::size_t prefix_size,
                const std::function<void(folder_entry&)>& each);

// What opening a target gave: its identity and size from the status of the
// open file.
struct open_status {
  file_id id;
  std::uint64_t size = 0;
};

// Opens the file `name` in the open folder `parent` for reading raw bytes:
// a link in its place is never followed, and, as open_read(), a FIFO or
// device is refused, never waited on. Returns a handle >= 0 with `*st`
// filled, or -1 with the OS error code in `*error` (ELOOP for a link on
// POSIX, ERROR_CANT_ACCESS_FILE on Windows: see is_link_error()).
int open_in(const folder& parent, const std::string& name, open_status* st, int* error);

// True when `code` from open_in() says a link stands at the name.
bool is_link_error(int code);

// Whether `f` is a terminal (not a file or a pipe).
bool is_terminal(std::FILE* f);

// The width in columns of the terminal `f` writes to, or 0 when `f` is no
// terminal or its width cannot be had.
std::size_t terminal_columns(std::FILE* f);

// How many processors this process may run on (at least 1).
unsigned core_count();

// Gives the calling thread a handle table of its own where the OS allows
// it, so that opening and closing files on many threads at once does not
// queue on one table's lock. Handles opened earlier stay usable in it;
// handles opened later on other threads are not. Does nothing elsewhere.
void private_handles();

// An unnamed temporary file whose bytes are mapped into memory a piece at a
// time, so that the system can write them out and read them back instead
// of holding them in the process's memory. No name leads to it, and the
// system removes it when its handle closes, however the process ends.
// Closing it unmaps every piece. Move-only.
class scratch_file {
 public:
  scratch_file() = default;
  scratch_file(scratch_file&& other) noexcept;
  scratch_file& operator=(scratch_file&& other) noexcept;
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  ~scratch_file();
  bool is_open() const { return handle_ != -1; }

  // Grows the file by `size` bytes (a multiple of scratch_unit) and maps
  // them for reading and writing. Returns their address, valid until the
  // file closes, or nullptr with the OS error code in `*error`.
  char* grow(std::size_t size, int* error);

 private:
  friend int open_scratch(const folder& dir, scratch_file* out);
  struct view {
    char* at;
    std::size_t size;
  };
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
  std::vector<view> views_;
};

// The size every piece of a scratch file is a multiple of: the mapping
// granularity of every platform (64 KiB on Windows).
inline constexpr std::size_t scratch_unit = std::size_t{64} << 10;

// Creates a scratch file in the open folder `dir`, readable and writable
// by the running user only: unnamed from the start where the system can
// (O_TMPFILE on Linux), otherwise created under a fresh name and unlinked
// at once on POSIX, and opened to be deleted on close on Windows. Returns
// 0, or the OS error code.
int open_scratch(const folder& dir, scratch_file* out);

// Opens the report folder `path` for the run. Links on the way are
// followed (the path is the user's choice), except a link that stands in a
// sticky folder and is owned by another user than the one running and the
// sticky folder's owner: another user could have planted it, so it is
// refused and `*refusal` names it and its owner. Returns 0, or the OS
// error code (with `*refusal` empty).
int open_report_folder(const std::string& path, folder* out, std::string* refusal);

// Takes this process's exclusive lock on the open folder `dir`, without
// waiting; it holds until the folder is closed. Returns 0, `lock_busy`
// when another process holds it, or the OS error code.
inline constexpr int lock_busy = -1;
int lock_folder(const folder& dir);

// What stands at `name` in the open folder `dir`, never followed: empty
// when nothing does, otherwise its kind ("a symbolic link", "a folder",
// "a FIFO", "a device", "a socket", "a file") with its owner when that is
// not the running user. Sets `*is_folder`.
std::string entry_kind(const folder& dir, const std::string& name, bool* is_folder);

// Removes whatever entry stands at `name` in `dir` without opening it: a
// link goes as a link, a file's other names keep its data. Nothing there is
// no error. Returns 0, or the OS error code (a folder is never removed).
int remove_entry(const folder& dir, const std::string& name);

// Creates the file `name` in `dir` for appending: exclusively (anything
// standing there fails it), never through a link, readable and writable by
// the running user only, and hidden where the platform has the attribute
// and `hidden` is set. Returns a handle >= 0 with `*id` filled, or -1 with
// the OS error code in `*error`.
int create_run_file(const folder& dir, const std::string& name, bool hidden, file_id* id,
                    int* error);

// Writes all `size` bytes of `data` to `handle` (from create_run_file()).
// Returns 0, or the OS error code.
int write_all(int handle, const char* data, std::size_t size);

// Creates `path` for writing, owner-only, only when nothing stands there
// (not even a symbolic link). Returns the stream, or nullptr with the OS
// error code in `*error` and `*exists` telling whether the failure was
// something standing at `path`.
std::FILE* create_new(const std::string& path, int* error, bool* exists);

// Puts the file `from` in the place of `to` in one step, replacing a file
// that stands there. Returns 0, or the OS error code.
int replace_file(const std::string& from, const std::string& to);

// Opens a file for reading raw bytes without ever blocking (a FIFO or a
// device is refused, not waited on). Returns a handle >= 0, or -1 with the
// OS error code in `*error`.
int open_read(const std::string& path, int* error);

// Why the file open as `handle` (from open_read()) cannot be trusted to
// hold a setting of this run: a text saying who else could have written it
// (owned by another user than the one running and the system's
// administrator, or writable by every user); empty when it can be trusted
// or its owner cannot be told.
std::string untrusted_because(int handle);

// Why the name `path`, through which the file open as `handle` was opened,
// cannot be trusted to lead to it: a symbolic link on the way from `path`
// to the file (each link the next leads to) owned by another user than
// the one running and the system's administrator, a chain too long to
// follow, or `path` no longer leading to the handle's file. Empty when
// every link passes or `path` is no link. Links among the folders above
// `path` are not judged here.
std::string untrusted_link_because(const std::string& path, int handle);

// Reads up to `size` bytes at the current position. Returns the count read
// (0 at the end of the file), or -1 with the OS error code in `*error`.
long long read(int handle, char* buffer, std::size_t size, int* error);

// Reads up to `size` bytes at `offset` without moving the position.
// Returns as read(). A read fault that is set (set_read_fault) applies.
long long read_at(int handle, char* buffer, std::size_t size, std::uint64_t offset, int* error);

// A file whose bytes from `from` up to `to` (to its end unless given)
// cannot be read, as a failing disk gives it: read_at() of the file `id`
// fails with `error` there, and a read that starts before them stops short
// of them. Tests set one to see how a run meets a read error midway
// through a file; a run never does.
struct read_fault {
  file_id id;
  std::uint64_t from = 0;
  std::uint64_t to = UINT64_MAX;
  int error = 0;
};

// Makes every later read_at() meet `fault`, in place of any fault before.
// Set it and clear it while no read runs on another thread (before a scan
// starts and after it ends): the reads only look it up.
void set_read_fault(const read_fault& fault);

// Ends the fault of set_read_fault(): reads go through again.
void clear_read_fault();

// The size of an open file in bytes, or -1 with the OS error code.
long long size(int handle, int* error);

// Closes a handle from open_read().
void close(int handle);

// The program's arguments after its name, in UTF-8: `argv` itself on
// POSIX; on Windows the wide command line converted, as `argv` there is in
// the system's code page, which cannot hold every name.
std::vector<std::string> arguments(int argc, char** argv);

// Where the Start-menu shortcut starts the program on Windows: when `args`
// (from arguments()) leads with "/user-folder", takes it off and changes
// the working folder to %LOCALAPPDATA%\Kivrane, made when missing, so that
// the run's folder choosers, customisation files and reports are in a
// folder the user owns rather than in Program Files. Returns an empty
// string, or the message saying why the folder could be neither made nor
// entered. On POSIX nothing is taken off and nothing changes.
std::string enter_user_folder(std::vector<std::string>* args);

// True when `path` names a folder, links followed.
bool is_folder(const std::string& path);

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
