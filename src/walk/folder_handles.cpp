#include "walk/folder_handles.h"

#include <algorithm>
#include <vector>

namespace walk {

folder_node::~folder_node() {
  if (handles != nullptr)
    handles->forget(this);
}

folder_handles::bounds folder_handles::for_limit(std::size_t limit, unsigned threads) {
  if (threads == 0)
    threads = 1;
  if (limit == 0)
    return {1024, 0};
  // Left for the rest of the run: its files, folders, standard streams and
  // the scan's first handles.
  constexpr std::size_t reserve = 32;
  const std::size_t spare = limit > reserve + 4 ? limit - reserve : 4;
  const unsigned holders =
      static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, spare / 4)));
  const std::size_t left = spare > 2 * std::size_t{holders} ? spare - 2 * std::size_t{holders} : 1;
  // Every thread may hold handles when the limit has room for all of
  // them: their turns then cost nothing.
  return {std::clamp<std::size_t>(left, 1, 1024), holders == threads ? 0 : holders};
}

folder_handles::turn::turn(folder_handles& h) : handles_(h) {
  if (h.bounds_.holders == 0)
    return;
  std::unique_lock<std::mutex> lock(h.mutex_);
  h.free_.wait(lock, [&h] { return h.holding_ < h.bounds_.holders; });
  ++h.holding_;
}

folder_handles::turn::~turn() {
  if (handles_.bounds_.holders == 0)
    return;
  {
    std::lock_guard<std::mutex> lock(handles_.mutex_);
    --handles_.holding_;
  }
  handles_.free_.notify_one();
}

int folder_handles::open(const folder_node& node, std::shared_ptr<platform::folder>* out,
                         bool* changed) {
  *changed = false;
  // The folders from `node` up to the nearest kept one, which is `at`.
  std::vector<const folder_node*> way;
  std::shared_ptr<platform::folder> at;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const folder_node* n = &node; n != nullptr; n = n->parent.get()) {
      if (auto found = where_.find(n); found != where_.end()) {
        kept_.splice(kept_.begin(), kept_, found->second);
        at = found->second->handle;
        break;
      }
      way.push_back(n);
    }
  }
  if (way.empty()) {
    *out = std::move(at);
    return 0;
  }
  for (auto n = way.rbegin(); n != way.rend(); ++n) {
    auto next = std::make_shared<platform::folder>();
    platform::file_id id;
    const int err = at ? platform::open_subfolder(*at, (*n)->name, next.get(), &id)
                       : platform::open_folder((*n)->name, next.get(), &id);
    if (err != 0)
      return err;
    if (!(id == (*n)->id)) {
      *changed = true;
      return 0;
    }
    // Only the handle asked for is kept: the way there is seldom needed
    // again before its own handle would be.
    at = std::move(next);
  }
  keep(node, at);
  *out = std::move(at);
  return 0;
}

void folder_handles::keep(const folder_node& node, std::shared_ptr<platform::folder> handle) {
  std::shared_ptr<platform::folder> closed;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = where_.find(&node); found != where_.end()) {
    found->second->handle = std::move(handle);
    kept_.splice(kept_.begin(), kept_, found->second);
    return;
  }
  kept_.push_front({&node, std::move(handle)});
  where_[&node] = kept_.begin();
  if (kept_.size() > bounds_.kept) {
    closed = std::move(kept_.back().handle);
    where_.erase(kept_.back().node);
    kept_.pop_back();
  }
}

void folder_handles::forget(const folder_node* node) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = where_.find(node); found != where_.end()) {
    kept_.erase(found->second);
    where_.erase(found);
  }
}

}  // namespace walk
