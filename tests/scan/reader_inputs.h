// Test inputs the readers' tests share: a compound file written by libgsf
// and ASCII text as UTF-16LE.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#ifdef KIVRANE_READ_OLE
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#endif

namespace reader_inputs {

#ifdef KIVRANE_READ_OLE
// A compound file written by libgsf: each stream named by its path of
// storages ("storage/stream"), one storage level at most.
inline std::string compound_file(const std::vector<std::pair<std::string, std::string>>& streams) {
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* file = gsf_outfile_msole_new(sink);
  std::vector<std::pair<std::string, GsfOutfile*>> storages;
  for (const auto& [path, bytes] : streams) {
    GsfOutfile* dir = file;
    std::string name = path;
    if (std::size_t slash = path.find('/'); slash != std::string::npos) {
      std::string storage = path.substr(0, slash);
      name = path.substr(slash + 1);
      auto known = std::find_if(storages.begin(), storages.end(),
                                [&](const auto& s) { return s.first == storage; });
      if (known == storages.end()) {
        storages.emplace_back(storage,
                              GSF_OUTFILE(gsf_outfile_new_child(file, storage.c_str(), TRUE)));
        known = storages.end() - 1;
      }
      dir = known->second;
    }
    GsfOutput* stream = gsf_outfile_new_child(dir, name.c_str(), FALSE);
    gsf_output_write(stream, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
    gsf_output_close(stream);
    g_object_unref(stream);
  }
  for (auto& [name, storage] : storages) {
    gsf_output_close(GSF_OUTPUT(storage));
    g_object_unref(storage);
  }
  gsf_output_close(GSF_OUTPUT(file));
  g_object_unref(file);
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
  std::string bytes(reinterpret_cast<const char*>(data),
                    static_cast<std::size_t>(gsf_output_size(sink)));
  g_object_unref(sink);
  return bytes;
}
#endif

inline std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii)
    out += {c, '\0'};
  return out;
}

}  // namespace reader_inputs
