#include "walk/walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>

#include "base/escape.h"
#include "base/interrupt.h"
#include "base/item_line.h"
#include "base/ordered.h"
#include "base/pause_points.h"
#include "base/progress.h"
#include "base/stop.h"
#include "base/text.h"
#include "walk/folder_handles.h"
#include "walk/skip.h"
#include "walk/walk_key.h"

namespace walk {
namespace {

constexpr std::uint64_t smallest_size = 48;

const char* const files_phrase = "while attempting to remove files from the search";
const char* const folders_phrase = "while attempting to remove folders from the search";

// Everything one walk tests against and writes to.
struct walker {
  std::uint64_t limit;
  const skip::walk_lists& lists;
  walk::log& to;
  const std::vector<platform::file_id>& ids;
  target_list& list;
  // The open folders subfolders are listed relative to.
  folder_handles* handles = nullptr;

  // Writes one skip-log line through the run's handle. On failure returns
  // the error's description; only this line's failure is reported.
  std::optional<std::string> skip_line(std::string_view line) { return to.skip(line); }

  void exception_line(const std::string& description, const char* phrase) {
    to.exception(
        lines::item_line({lines::text("targets"), lines::error(description), lines::text(phrase)}));
  }

  // Whether the entry `e` is one of this run's files; `path()` gives its
  // full path, asked for only when the listing gave no identity.
  template <typename full_path>
  bool is_run_file(const platform::folder_entry& e, full_path path) const {
    if (ids.empty())
      return false;
    platform::file_id id = e.id;
    if (!e.has_id && !platform::identify(path(), &id))
      return false;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
};

// One thing a folder's tests leave for the logs: a skip-log line (whose
// failure is logged with the phrase of its kind) or an exceptions-log
// line's error description.
struct log_event {
  enum class kind : unsigned char { folder_skip, file_skip, file_error, folder_error } what;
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
  platform::file_id id;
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
};

// Buffers one thread's listings reuse from folder to folder, so that what
// a folder keeps is allocated once, at its final size.
struct listing_buffers {
  std::string entry_path;
  std::string names;
  std::vector<folder_result::listed_target> targets;
  std::vector<subfolder> descend;
};

// Opens and lists the folder `path` (the search folder when `parent` is
// null, else the entry `name` of `parent` as it listed with `id`), tests
// every entry and fills `r`. Returns the open folder when it has
// subfolders to descend into (named in `b.descend`), else null.
std::shared_ptr<platform::folder> list_one(const walker& w, listing_buffers& b,
                                           const std::shared_ptr<platform::folder>& parent,
                                           const std::string& name, platform::file_id id,
                                           const std::string& path, folder_result& r) {
  b.names.clear();
  b.targets.clear();
  b.descend.clear();
  if (parent)
    pause_points::at("walk.subfolder");
  auto handle = std::make_shared<platform::folder>();
  platform::file_id opened;
  int err = parent ? platform::open_subfolder(*parent, name, handle.get(), &opened)
                   : platform::open_folder(path, handle.get(), &opened);
  // A folder that cannot be opened, or that is no longer the one its
  // parent listed (swapped for a link or another folder since), is passed
  // over with one exceptions-log line.
  if (err != 0 || (parent && !(opened == id))) {
    const std::string shown = escape::name(path);
    r.folder_events.push_back(
        {log_event::kind::folder_error,
         err != 0 ? platform::error_text(err, shown)
                  : "Folder changed since its parent was listed: '" + shown + "'"});
    return nullptr;
  }
  r.id = opened;
  // An entry's full path is needed only for what is logged of it; it is
  // built in one buffer that keeps the folder's part.
  b.entry_path = text::join(path, "");
  const std::size_t prefix = b.entry_path.size();
  auto path_of = [&](const std::string& entry) -> const std::string& {
    b.entry_path.resize(prefix);
    b.entry_path += entry;
    return b.entry_path;
  };
  // The same path as the logs show it (escape::name).
  auto shown_of = [&](const std::string& entry) { return escape::name(path_of(entry)); };
  auto each = [&](platform::folder_entry& e) {
    if (e.folder) {
      if (skip::is_listed_lower(w.lists.folders, e.name)) {
        r.folder_events.push_back(
            {log_event::kind::folder_skip, lines::item_line({lines::text(shown_of(e.name)),
                                                             lines::text("\tParticular Folder")})});
      } else if (!e.link) {
        b.descend.push_back({std::move(e.name), e.id});
      }
      return;
    }
    // An other entry: the first test that holds decides.
    if (e.error != 0) {
      r.file_events.push_back(
          {log_event::kind::file_error, platform::error_text(e.error, shown_of(e.name))});
      return;
    }
    const char* reason = nullptr;
    if (e.size > w.limit) {
      reason = "\tToo Large";
    } else if (e.size < smallest_size) {
      reason = "\tToo Small";
    } else if (e.link) {
      reason = "\tSymbolic Link";
    } else if (w.is_run_file(e, [&]() -> const std::string& { return path_of(e.name); })) {
      // A log of this run could otherwise grow while the scan reads it.
      reason = "\tParticular File";
    } else if (skip::is_listed_lower(w.lists.files, e.name)) {
      reason = "\tParticular File";
    } else if (skip::is_listed_lower(w.lists.extensions, text::extension(e.name))) {
      reason = "\tExtension Skipped";
    }
    if (reason == nullptr) {
      b.names += e.name;
      b.targets.push_back({static_cast<std::uint32_t>(e.name.size()), e.id, e.size});
    } else {
      r.file_events.push_back(
          {log_event::kind::file_skip,
           lines::item_line({lines::text(shown_of(e.name)), lines::text(reason)})});
    }
  };
  // Held by reference, the callback needs no allocation of its own.
  err = platform::list_folder(*handle, prefix, std::ref(each));
  // A folder whose listing fails contributes nothing but its line.
  if (err != 0) {
    r = folder_result{};
    r.folder_events.push_back(
        {log_event::kind::folder_error, platform::error_text(err, escape::name(path))});
    b.descend.clear();
    return nullptr;
  }
  r.names = b.names;
  r.targets.assign(b.targets.begin(), b.targets.end());
  if (b.descend.empty())
    return nullptr;
  return handle;
}

// The list index of a folder not in the list, and the parent index of
// the search folder.
constexpr std::uint32_t no_folder = ~std::uint32_t{0};

// Writes a listed folder's log lines and appends its targets, in the
// order the one-thread walk decides them. The folder goes in the list as
// the subfolder `name` of list folder `parent` (as the search folder,
// named by `path`, when `parent` is no_folder) when it has targets or
// subfolders, whose paths start with its own. Returns its index, or
// no_folder.

std::uint32_t assemble(walker& w, folder_result& r, std::uint32_t parent, const std::string& name,
                       const std::string& path, bool has_subfolders) {
  for (const std::vector<log_event>* events : {&r.folder_events, &r.file_events}) {
    for (const log_event& e : *events) {
      if (e.what == log_event::kind::file_error) {
        w.exception_line(e.text, files_phrase);
      } else if (e.what == log_event::kind::folder_error) {
        w.exception_line(e.text, folders_phrase);
      } else if (auto failure = w.skip_line(e.text)) {
        w.exception_line(*failure,
                         e.what == log_event::kind::folder_skip ? folders_phrase : files_phrase);
      }
    }
  }
  if (r.targets.empty() && !has_subfolders)
    return no_folder;
  const std::uint32_t folder = parent == no_folder ? w.list.add_folder(path, r.id)
                                                   : w.list.add_subfolder(parent, name, r.id);
  std::size_t at = 0;
  for (const folder_result::listed_target& t : r.targets) {
    w.list.add(folder, std::string_view(r.names).substr(at, t.name_size), t.id, t.size);
    at += t.name_size;
  }
  return folder;
}

// A folder waiting to be listed, and then its result.
struct folder_task {
  std::shared_ptr<const folder_node> parent;
  std::string name;
  platform::file_id id;
  std::string path;
  walk_key key;
  folder_result result;
  // Set once the result and the children are in place; read without the
  // lock by the thread that puts results in walk order.
  std::atomic<bool> done = false;
  std::vector<std::shared_ptr<folder_task>> children;
};

using task_ref = std::shared_ptr<folder_task>;

// Lists the folder of `t` into its result and makes the tasks of its
// subfolders, in listing order.
void list_task(const walker& w, listing_buffers& b, folder_task& t) {
  const folder_handles::turn turn(*w.handles);
  std::shared_ptr<platform::folder> parent;
  if (t.parent) {
    bool changed = false;
    const int err = w.handles->open(*t.parent, &parent, &changed);
    // The way to the folder is gone or no longer the one listed: the
    // folder gets the line it would get were its parent still open.
    if (err != 0 || changed) {
      const std::string shown = escape::name(t.path);
      t.result.folder_events.push_back(
          {log_event::kind::folder_error,
           err != 0 ? platform::error_text(err, shown)
                    : "Folder changed since its parent was listed: '" + shown + "'"});
      t.parent.reset();
      return;
    }
  }
  const std::shared_ptr<platform::folder> handle =
      list_one(w, b, parent, t.name, t.id, t.path, t.result);
  parent.reset();
  std::shared_ptr<const folder_node> node;
  if (handle) {
    auto made =
        std::make_shared<folder_node>(t.parent, t.parent ? t.name : t.path, t.result.id, w.handles);
    w.handles->keep(*made, handle);
    node = std::move(made);
  }
  t.parent.reset();
  t.children.reserve(b.descend.size());
  for (std::uint32_t i = 0; i < b.descend.size(); ++i) {
    auto child = std::make_shared<folder_task>();
    child->parent = node;
    child->name = std::move(b.descend[i].name);
    child->id = b.descend[i].id;
    child->path = text::join(t.path, child->name);
    child->key = walk_key(t.key, i);
    t.children.push_back(std::move(child));
  }
}

// Folders listed by worker threads, earliest in walk order first, while
// the calling thread puts the results in walk order. Workers stop taking
// folders while `most_ahead` listed folders wait for their turn, except
// the one the calling thread waits for: it is always the queue's top (every
// folder before it in walk order has been put in order), so it is always
// taken.
//
// Nobody is woken for nothing. The calling thread is woken only when the
// folder it waits for is listed. A worker that takes a folder wakes as
// many sleeping workers as there are further folders it may take, minus
// those already woken and not yet up; the calling thread does the same
// when it frees places in the window or waits for a folder not yet taken.
// No folder that may be taken is left with every worker asleep: a worker
// only sleeps when there is none, a worker that pushes subfolders looks
// again before it sleeps, and whoever else makes one takeable wakes a
// sleeper unless one is already on its way.
class parallel_walk {
 public:
  // Starts `count` workers, or as many as the system allows (see
  // started()).
  parallel_walk(const walker& w, unsigned count) : w_(w) {
    try {
      for (unsigned i = 0; i < count; ++i)
        workers_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      refused_ = e.code().value();
    }
  }

  // How many workers were started, and the errno value of the refusal
  // when fewer than asked.
  unsigned started() const { return static_cast<unsigned>(workers_.size()); }
  int refused() const { return refused_; }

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
    std::unique_lock<std::mutex> lock(mutex_);
    push(std::move(t));
    const std::size_t wakes = reserve_wakes();
    lock.unlock();
    notify(wakes);
  }

  // Waits until `t` is listed, taking it as the one waited for, and frees
  // its place in the window. A folder already listed is taken without the
  // lock; the places of such folders are freed a batch at a time.
  void wait(const task_ref& t) {
    if (unfreed_ < free_batch && t->done.load(std::memory_order_acquire)) {
      ++unfreed_;
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ahead_ -= unfreed_;
    unfreed_ = 0;
    if (!t->done) {
      needed_ = t.get();
      // Still queued while the window is full, it may now be taken.
      notify(reserve_wakes());
      done_.wait(lock, [&] { return t->done.load(); });
      needed_ = nullptr;
    }
    --ahead_;
    const std::size_t wakes = reserve_wakes();
    lock.unlock();
    notify(wakes);
  }

 private:
  // A queued folder, the head of its key beside it: ordering the queue
  // then seldom reaches into the folders.
  struct queued {
    std::uint64_t head;
    task_ref task;
  };
  struct later {
    bool operator()(const queued& a, const queued& b) const {
      if (a.head != b.head)
        return a.head > b.head;
      return b.task->key < a.task->key;
    }
  };

  void push(task_ref t) {
    const std::uint64_t head = t->key.head();
    queue_.push({head, std::move(t)});
  }

  // How many queued folders may be taken now. Called with the lock held.
  std::size_t takeable() const {
    if (queue_.empty())
      return 0;
    if (ahead_ < most_ahead)
      return std::min(queue_.size(), most_ahead - ahead_);
    return queue_.top().task.get() == needed_ ? 1 : 0;
  }

  // The number of sleeping workers to wake for the takeable folders that
  // no woken worker is yet on its way to, counted as woken. Called with
  // the lock held; the caller notifies that many, with or without it.
  std::size_t reserve_wakes() {
    const std::size_t open = takeable();
    if (open <= woken_)
      return 0;
    const std::size_t wakes = std::min(open - woken_, sleeping_ - woken_);
    woken_ += wakes;
    return wakes;
  }

  void notify(std::size_t wakes) {
    for (; wakes > 0; --wakes)
      wake_.notify_one();
  }

  void work() {
    listing_buffers buffers;
    std::unique_lock<std::mutex> lock(mutex_);
    bool main_waits = false;
    for (;;) {
      if (!stopping_ && takeable() == 0) {
        if (main_waits)
          done_.notify_one();
        main_waits = false;
        do {
          ++sleeping_;
          wake_.wait(lock);
          --sleeping_;
          // Whoever comes up takes one notified place: a spurious wake-up
          // leaves the count low, never high, so when every worker
          // sleeps and no notify is on its way it is zero.
          if (woken_ > 0)
            --woken_;
        } while (!stopping_ && takeable() == 0);
      }
      if (stopping_)
        return;
      task_ref t = queue_.top().task;
      queue_.pop();
      ++ahead_;
      const std::size_t wakes = reserve_wakes();
      lock.unlock();
      if (main_waits)
        done_.notify_one();
      notify(wakes);
      list_task(w_, buffers, *t);
      lock.lock();
      for (task_ref& child : t->children)
        push(child);
      t->done.store(true, std::memory_order_release);
      main_waits = t.get() == needed_;
    }
  }

  // Listed folders the calling thread may take before it frees their
  // places under the lock.
  static constexpr std::size_t free_batch = 32;
  const walker& w_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::priority_queue<queued, std::vector<queued>, later> queue_;
  const folder_task* needed_ = nullptr;
  // Folders taken and not yet put in walk order, as far as the lock knows.
  std::size_t ahead_ = 0;
  // Folders put in walk order whose places are not yet freed; the calling
  // thread's alone.
  std::size_t unfreed_ = 0;
  // Workers waiting on `wake_`, and how many of them were notified and are
  // not yet up.
  std::size_t sleeping_ = 0;
  std::size_t woken_ = 0;
  bool stopping_ = false;
  int refused_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace

// The walk's threads and what they share, made before it lists.
struct lister::state {
  state(const request& r, log& to, progress::view& view, listing& out)
      : w{r.maxsize, r.lists, to, r.excluded, out.targets},
        handles(folder_handles::for_limit(platform::open_file_limit(), r.threads)),
        shown(view),
        into(out) {
    w.handles = &handles;
  }
  walker w;
  // Before every folder task, which may outlive its handle.
  folder_handles handles;
  progress::view& shown;
  listing& into;
  std::optional<parallel_walk> pool;
  task_ref top;
};

lister::lister(const request& r, log& to, progress::view& shown, listing& into)
    : s_(std::make_unique<state>(r, to, shown, into)) {
  const unsigned count = r.threads;
  shown.walk_started();
  s_->top = std::make_shared<folder_task>();
  s_->top->path = r.search_path;
  unsigned listing_threads = count;
  if (count > 1) {
    std::optional<parallel_walk>& pool = s_->pool;
    pool.emplace(s_->w, count);
    if (pool->started() < count) {
      to.exception(lines::item_line(
          {lines::text("targets"), lines::error(ordered::shortfall_text(
                                       pool->started(), count, pool->refused(), "the walk"))}));
      listing_threads = pool->started() > 0 ? pool->started() : 1;
      if (pool->started() == 0)
        pool.reset();
    }
    if (pool)
      pool->add(s_->top);
  }
  into.threads = listing_threads;
}

lister::~lister() = default;

unsigned lister::threads() const {
  return s_->into.threads;
}

void lister::list(feed& told) {
  walker& w = s_->w;
  std::optional<parallel_walk>& pool = s_->pool;
  listing_buffers buffers;
  // Folders are taken in walk order from an explicit stack instead of by
  // recursion, so a deep tree cannot exhaust the call stack. Subfolders go
  // on in reverse so the first is walked first: a folder's own files come
  // before any of its subfolders'. Each folder waits beside the list index
  // of its parent.
  std::vector<std::pair<task_ref, std::uint32_t>> pending;
  pending.emplace_back(std::move(s_->top), no_folder);
  // A run asked to stop lists no further folder; the scan then stops
  // before its first target.
  while (!pending.empty() && !interrupt::stop_requested()) {
    auto [t, parent] = std::move(pending.back());
    pending.pop_back();
    if (pool) {
      pool->wait(t);
    } else {
      list_task(w, buffers, *t);
    }
    const std::uint32_t folder =
        assemble(w, t->result, parent, t->name, t->path, !t->children.empty());
    s_->shown.listed(w.list.size());
    told.listed(w.list.size());
    for (auto it = t->children.rbegin(); it != t->children.rend(); ++it)
      pending.emplace_back(std::move(*it), folder);
  }
  pool.reset();
  w.to.end();
}

void lister::run(feed& told) {
  try {
    list(told);
  } catch (...) {
    // The walk's threads stop before the scan hears of the end.
    s_->pool.reset();
    told.end(std::current_exception());
    return;
  }
  told.end();
}

listing listing_for(const request& r) {
  return {target_list({.scratch_folder = r.scratch_folder}), r.maxsize, 1};
}

listing list_targets(const request& r, log& to, progress::view& shown) {
  listing into = listing_for(r);
  feed told;
  lister(r, to, shown, into).run(told);
  told.rethrow();
  return into;
}

}  // namespace walk
