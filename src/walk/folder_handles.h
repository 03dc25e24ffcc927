// The open folders a walk lists relative to, a bounded number at once
// whatever the tree's depth and the number of threads: a folder whose
// handle is no longer kept is opened again relative to its nearest kept
// ancestor (or from the search folder's path), each step only when it is
// still the folder its parent listed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/platform.h"

namespace walk {

class folder_handles;

// A listed folder with subfolders still to list: the way back to the
// search folder by which it is opened again. Forgotten by its handles
// when it goes.
struct folder_node {
  folder_node(std::shared_ptr<const folder_node> up, std::string entry, platform::file_id listed,
              folder_handles* kept_by)
      : parent(std::move(up)), name(std::move(entry)), id(listed), handles(kept_by) {}
  ~folder_node();
  folder_node(const folder_node&) = delete;
  folder_node& operator=(const folder_node&) = delete;

  std::shared_ptr<const folder_node> parent;  // null for the search folder
  std::string name;  // the entry name in its parent; the path of the search folder
  platform::file_id id;
  folder_handles* handles;
};

class folder_handles {
 public:
  // How many handles to keep between uses and how many threads may hold
  // handles at once (each at most two; 0 when every thread may), from the
  // open-file limit `limit` (0 for none) and the walk's thread count.
  struct bounds {
    std::size_t kept;
    unsigned holders;
  };
  static bounds for_limit(std::size_t limit, unsigned threads);

  explicit folder_handles(bounds b) : bounds_(b) {}

  // A thread's right to hold handles, waited for while `holders` threads
  // have one (never when holders is 0); given back when it goes.
  class turn {
   public:
    explicit turn(folder_handles& h);
    ~turn();
    turn(const turn&) = delete;
    turn& operator=(const turn&) = delete;

   private:
    folder_handles& handles_;
  };

  // Opens the folder of `node`, kept or opened again (and then kept), into
  // `*out`. Returns 0, or the OS error code of the step that failed, with
  // `*changed` set when a folder on the way is no longer the one listed.
  // Called with a turn held.
  int open(const folder_node& node, std::shared_ptr<platform::folder>* out, bool* changed);

  // Keeps `handle`, open on the folder of `node`, while room allows:
  // beyond `kept`, the handle used longest ago is closed (once its users
  // are done with it).
  void keep(const folder_node& node, std::shared_ptr<platform::folder> handle);

 private:
  friend struct folder_node;
  struct entry {
    const folder_node* node;
    std::shared_ptr<platform::folder> handle;
  };
  void forget(const folder_node* node);

  const bounds bounds_;
  std::mutex mutex_;
  std::condition_variable free_;
  unsigned holding_ = 0;
  // Most recently used first.
  std::list<entry> kept_;
  std::unordered_map<const folder_node*, std::list<entry>::iterator> where_;
};

}  // namespace walk
