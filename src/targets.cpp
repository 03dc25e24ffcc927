#include "targets.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <utility>

#include "create.h"
#include "interrupt.h"
#include "progress.h"
#include "skip.h"
#include "stop.h"
#include "test_pause.h"
#include "text.h"
#include "threads.h"

namespace targets {
namespace {

constexpr std::uint64_t smallest_size = 48;

const char* const files_phrase = "while attempting to remove files from the search";
const char* const folders_phrase = "while attempting to remove folders from the search";

// Everything one walk tests against and writes to.
struct walker {
  std::uint64_t limit;
  const skip::walk_lists& lists;
  create::run_files& files;
  target_list list;

  // Writes one skip-log line through the run's handle. On failure returns
  // the error's description; only this line's failure is reported.
  std::optional<std::string> skip_line(std::string_view line) {
    if (int err = files.skip.write(line); err != 0)
      return platform::error_text(err, files.skip.path());
    return std::nullopt;
  }

  void exception_line(const std::string& description, const char* phrase) {
    files.exceptions.put(create::item_line(
        {create::text("targets"), create::error(description), create::text(phrase)}));
  }

  bool is_run_file(const std::string& path, const platform::folder_entry& e) const {
    const std::vector<platform::file_id>& ids = files.ids;
    if (ids.empty())
      return false;
    platform::file_id id = e.id;
    if (!e.has_id && !platform::identify(path, &id))
      return false;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
};

// One thing a folder's tests leave for the logs: a skip-log line (whose
// failure is logged with the phrase of its kind) or an exceptions-log
// line's error description.
struct log_event {
  enum class kind : unsigned char { folder_skip, file_skip, file_error } what;
  std::string text;
};

// A subfolder to descend into, as its parent listed it.
struct subfolder {
  std::string name;
  platform::file_id id;
};

// What listing and testing one folder gives, kept until it is put in walk
// order.
struct folder_result {
  bool listed = false;
  platform::file_id id;
  // Kept open while its subfolders are still to be opened.
  std::shared_ptr<platform::folder> handle;
  // The folder entries' events, then the other entries' (the order the
  // one-thread walk decides in).
  std::vector<log_event> folder_events;
  std::vector<log_event> file_events;
  std::string names;
  // Each target's name length, identity and size.
  struct listed_target {
    std::uint32_t name_size;
    platform::file_id id;
    std::uint64_t size;
  };
  std::vector<listed_target> targets;
  std::vector<subfolder> descend;
};

// Opens and lists the folder `path` (the search folder when `parent` is
// null, else the entry `name` of `parent` as it listed with `id`) and
// tests every entry.
folder_result list_one(const walker& w, const std::shared_ptr<platform::folder>& parent,
                       const std::string& name, platform::file_id id, const std::string& path) {
  folder_result r;
  if (parent)
    test_pause::at("walk.subfolder");
  auto handle = std::make_shared<platform::folder>();
  platform::file_id opened;
  int err = parent ? platform::open_subfolder(*parent, name, handle.get(), &opened)
                   : platform::open_folder(path, handle.get(), &opened);
  // A folder that is no longer the one its parent listed (swapped for a
  // link or another folder since) is passed over as an unlistable one.
  if (err != 0 || (parent && !(opened == id)))
    return r;
  r.id = opened;
  std::string entry_path;
  const std::size_t prefix = create::join(path, "").size();
  err = platform::list_folder(*handle, prefix, [&](platform::folder_entry& e) {
    entry_path = create::join(path, e.name);
    if (e.folder) {
      if (skip::is_listed(w.lists.folders, text::lower(e.name))) {
        r.folder_events.push_back(
            {log_event::kind::folder_skip,
             create::item_line({create::text(entry_path), create::text("\tParticular Folder")})});
      } else if (!e.link) {
        r.descend.push_back({std::move(e.name), e.id});
      }
      return;
    }
    // An other entry: the first test that holds decides.
    if (e.error != 0) {
      r.file_events.push_back(
          {log_event::kind::file_error, platform::error_text(e.error, entry_path)});
      return;
    }
    const char* reason = nullptr;
    if (e.size > w.limit) {
      reason = "\tToo Large";
    } else if (e.size < smallest_size) {
      reason = "\tToo Small";
    } else if (e.link) {
      reason = "\tSymbolic Link";
    } else if (w.is_run_file(entry_path, e)) {
      // A log of this run could otherwise grow while the scan reads it.
      reason = "\tParticular File";
    } else if (skip::is_listed(w.lists.files, text::lower(e.name))) {
      reason = "\tParticular File";
    } else if (skip::is_listed(w.lists.extensions, text::lower(text::extension(e.name)))) {
      reason = "\tExtension Skipped";
    }
    if (reason == nullptr) {
      r.names += e.name;
      r.targets.push_back({static_cast<std::uint32_t>(e.name.size()), e.id, e.size});
    } else {
      r.file_events.push_back(
          {log_event::kind::file_skip,
           create::item_line({create::text(entry_path), create::text(reason)})});
    }
  });
  // A folder whose listing fails contributes nothing.
  if (err != 0)
    return folder_result{};
  r.listed = true;
  if (!r.descend.empty())
    r.handle = std::move(handle);
  return r;
}

// Writes a listed folder's log lines and appends its targets, in the
// order the one-thread walk decides them.
void assemble(walker& w, folder_result& r, const std::string& path) {
  for (const std::vector<log_event>* events : {&r.folder_events, &r.file_events}) {
    for (const log_event& e : *events) {
      if (e.what == log_event::kind::file_error) {
        w.exception_line(e.text, files_phrase);
      } else if (auto failure = w.skip_line(e.text)) {
        w.exception_line(*failure,
                         e.what == log_event::kind::folder_skip ? folders_phrase : files_phrase);
      }
    }
  }
  if (r.targets.empty())
    return;
  const std::uint32_t folder = w.list.add_folder(path, r.id);
  std::size_t at = 0;
  for (const folder_result::listed_target& t : r.targets) {
    w.list.add(folder, std::string_view(r.names).substr(at, t.name_size), t.id, t.size);
    at += t.name_size;
  }
}

// A folder waiting to be listed, and then its result.
struct folder_task {
  std::shared_ptr<platform::folder> parent;
  std::string name;
  platform::file_id id;
  std::string path;
  // Its place in walk order: the index of each folder on the way down
  // among its parent's subfolders. Walk order is this key's lexical order.
  std::vector<std::uint32_t> key;
  folder_result result;
  bool done = false;
  std::vector<std::shared_ptr<folder_task>> children;
};

using task_ref = std::shared_ptr<folder_task>;

// The subfolder tasks of a listed task, in listing order.
void make_children(folder_task& t) {
  folder_result& r = t.result;
  t.children.reserve(r.descend.size());
  for (std::uint32_t i = 0; i < r.descend.size(); ++i) {
    auto child = std::make_shared<folder_task>();
    child->parent = r.handle;
    child->name = std::move(r.descend[i].name);
    child->id = r.descend[i].id;
    child->path = create::join(t.path, child->name);
    child->key = t.key;
    child->key.push_back(i);
    t.children.push_back(std::move(child));
  }
  r.descend.clear();
  r.descend.shrink_to_fit();
  r.handle.reset();
}

// Folders listed by worker threads, earliest in walk order first, while
// the calling thread puts the results in walk order. Workers stop taking
// folders while `most_ahead` listed folders wait for their turn, except
// the one the calling thread waits for.
class parallel_walk {
 public:
  parallel_walk(const walker& w, unsigned count) : w_(w) {
    for (unsigned i = 0; i < count; ++i)
      workers_.emplace_back([this] { work(); });
  }
  ~parallel_walk() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
      t.join();
  }

  void add(task_ref t) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push(std::move(t));
    }
    wake_.notify_one();
  }

  // Waits until `t` is listed, taking it as the one waited for.
  void wait(const task_ref& t) {
    std::unique_lock<std::mutex> lock(mutex_);
    needed_ = t.get();
    wake_.notify_all();
    done_.wait(lock, [&] { return t->done; });
    needed_ = nullptr;
    --ahead_;
  }

 private:
  struct later {
    bool operator()(const task_ref& a, const task_ref& b) const { return a->key > b->key; }
  };

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] {
        return stopping_ ||
               (!queue_.empty() && (ahead_ < most_ahead || queue_.top().get() == needed_));
      });
      if (stopping_)
        return;
      task_ref t = queue_.top();
      queue_.pop();
      ++ahead_;
      lock.unlock();
      t->result = list_one(w_, t->parent, t->name, t->id, t->path);
      t->parent.reset();
      make_children(*t);
      lock.lock();
      for (task_ref& child : t->children)
        queue_.push(child);
      t->done = true;
      done_.notify_all();
      wake_.notify_all();
    }
  }

  static constexpr std::size_t most_ahead = 256;
  const walker& w_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::priority_queue<task_ref, std::vector<task_ref>, later> queue_;
  const folder_task* needed_ = nullptr;
  std::size_t ahead_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

std::uint64_t size_limit(std::uint64_t base) {
  std::optional<std::string> content = text::read_customisation("maxsize.txt");
  if (!content)
    return base;
  // A negative number can never raise the limit.
  std::optional<text::decimal> number = text::decimal_number(*content);
  if (!number || number->negative)
    return base;
  return number->magnitude > base ? number->magnitude : base;
}

walk files(const run::settings& run_settings, const skip::walk_lists& lists,
           create::run_files& files, progress::view& shown, std::uint64_t maxsize) {
  walker w{size_limit(maxsize), lists, files, {}};
  const unsigned count = threads::count();
  shown.walk_started();

  // Folders are taken in walk order from an explicit stack instead of by
  // recursion, so a deep tree cannot exhaust the call stack. Subfolders go
  // on in reverse so the first is walked first: a folder's own files come
  // before any of its subfolders'.
  auto top = std::make_shared<folder_task>();
  top->path = run_settings.search_path;
  std::optional<parallel_walk> pool;
  if (count > 1) {
    pool.emplace(w, count);
    pool->add(top);
  }
  std::vector<task_ref> pending{std::move(top)};
  // A run asked to stop lists no further folder; the scan then stops
  // before its first target.
  while (!pending.empty() && !interrupt::stop_requested()) {
    task_ref t = std::move(pending.back());
    pending.pop_back();
    if (pool) {
      pool->wait(t);
    } else {
      t->result = list_one(w, t->parent, t->name, t->id, t->path);
      t->parent.reset();
      make_children(*t);
    }
    if (t->result.listed)
      assemble(w, t->result, t->path);
    for (auto it = t->children.rbegin(); it != t->children.rend(); ++it)
      pending.push_back(std::move(*it));
  }
  pool.reset();
  files.skip.put("");
  return {std::move(w.list), w.limit};
}

}  // namespace targets
