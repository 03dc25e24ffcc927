// Points in a run where a test can act (swap a file, stop the run) at a
// known moment, so that races are tested reliably. Compiled to nothing
// unless KIVRANE_TEST_HOOKS is defined, as it is only for the tests' own
// build of the core library.
#pragma once

namespace test_pause {

#if defined(KIVRANE_TEST_HOOKS)
// What a test runs at every point reached; `name` says which. It may be
// called from any thread of the run.
using hook = void (*)(const char* name);

inline hook& current() {
  static hook h = nullptr;
  return h;
}

inline void at(const char* name) {
  if (hook h = current())
    h(name);
}
#else
inline void at(const char*) {}
#endif

}  // namespace test_pause
