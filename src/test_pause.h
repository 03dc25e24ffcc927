// Points in a run where a test can act (swap a file, stop the run) at a
// known moment, so that races are tested reliably. Compiled to nothing
// unless KIVRANE_TEST_HOOKS is defined, as it is only for the tests' own
// build of the core library and the program built on it for the tests.
#pragma once

#if defined(KIVRANE_TEST_HOOKS)
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#endif

namespace test_pause {

#if defined(KIVRANE_TEST_HOOKS)
// What a test runs at every point reached; `name` says which. It may be
// called from any thread of the run.
using hook = void (*)(const char* name);

inline hook& current() {
  static hook h = nullptr;
  return h;
}

// Without a hook, a test that runs the program holds it at a point from
// outside: when KIVRANE_PAUSE_AT is `name` and KIVRANE_PAUSE_FILE names a
// file, the point creates that name with ".reached" added, then waits
// while the file exists.
inline void wait_from_outside(const char* name) {
  const char* point = std::getenv("KIVRANE_PAUSE_AT");
  const char* file = std::getenv("KIVRANE_PAUSE_FILE");
  if (point == nullptr || file == nullptr || std::string(point) != name)
    return;
  std::ofstream(std::string(file) + ".reached").put('\n');
  std::error_code ec;
  while (std::filesystem::exists(file, ec))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

inline void at(const char* name) {
  if (hook h = current()) {
    h(name);
  } else {
    wait_from_outside(name);
  }
}
#else
inline void at(const char*) {}
#endif

}  // namespace test_pause
