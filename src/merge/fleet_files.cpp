/*
 * Writes a file in two steps: stage() puts the bytes under a random hidden name, and commit()
 * renames that file over the final one, or discard() removes it. The staged_file that stage()
 * returns ties the steps together.
 */
#include "merge/fleet_files.h"

#include <cstdio>
#include <random>

#include "base/stop.h"
#include "base/text.h"
#include "platform/platform.h"
#include "report/run_files.h"

namespace merge {
namespace {

std::string random_suffix() {
  std::random_device device;
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 4; ++i) {
    // Each draw supplies four hex digits from its low 16 bits, so the suffix has 16.
    unsigned value = device();
    for (int j = 0; j < 4; ++j)
      out += hex[(value >> (4 * j)) & 15];
  }
  return out;
}

}  // namespace

staged_file stage(const std::string& folder, const std::string& name, const std::string& bytes) {
  staged_file file;
  file.final_name = text::join(folder, name);
  std::FILE* f = nullptr;
  int error = 0;
  // A name that exists already (left by a run that was killed, or put
  // there by someone else) is never opened: another one is drawn.
  for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
    file.temporary = text::join(folder, "." + name + "." + random_suffix() + ".part");
    bool exists = false;
    f = platform::create_new(file.temporary, &error, &exists);
    // Only a name already taken is worth another draw; after a different error the loop ends and
    // the error is thrown.
    if (f == nullptr && !exists)
      break;
  }
  if (f == nullptr)
    throw file_error(file.temporary, platform::error_text(error, ""));
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (!written)
    error = platform::last_error();
  // Buffered bytes may fail to be written only at the close, so its result counts too; an earlier
  // write error is kept.
  if (std::fclose(f) != 0 && written) {
    written = false;
    error = platform::last_error();
  }
  if (!written) {
    std::remove(file.temporary.c_str());
    throw file_error(file.temporary, platform::error_text(error, ""));
  }
  return file;
}

void commit(const staged_file& file) {
  int error = platform::replace_file(file.temporary, file.final_name);
  if (error != 0) {
    discard(file);
    throw file_error(file.final_name, platform::error_text(error, ""));
  }
}

void discard(const staged_file& file) {
  std::remove(file.temporary.c_str());
}

}  // namespace merge
