// Points in a run where a test can act at a known moment (swap a file,
// rename a folder, stop the run), so that races are tested reliably. A
// test implements the listener; the program has none, and a point then
// costs one load.
#pragma once

namespace pause_points {

class listener {
 public:
  virtual ~listener() = default;

  // Point `name` is reached. Called from whichever thread of the run
  // reaches it.
  virtual void reached(const char* name) = 0;
};

// Makes `l` (nullptr for none) the listener of every point from now on.
// Not to be changed while a run is going.
void listen(listener* l);

// Tells the listener, if there is one, that point `name` is reached.
void at(const char* name);

}  // namespace pause_points
