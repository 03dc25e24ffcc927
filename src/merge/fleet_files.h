// Writing the fleet report's files so that none is ever seen half-written.
#pragma once

#include <string>

namespace merge {

// A file written under a temporary name beside its final name.
struct staged_file {
  std::string temporary;
  std::string final_name;
};

// Writes `bytes` to a new owner-only file of a temporary name (hidden, in
// `folder`, so the final rename stays on one file system). Throws
// file_error when it cannot be created or written; nothing is left then.
staged_file stage(const std::string& folder, const std::string& name, const std::string& bytes);

// Puts a staged file in the place of its final name, replacing what stood
// there. Throws file_error when the rename fails; the temporary file is
// removed then.
void commit(const staged_file& file);

// Removes a staged file that is not to be committed. Never fails.
void discard(const staged_file& file);

}  // namespace merge
