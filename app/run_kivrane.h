// A whole run of kivrane, from the command line to the exit status.
#pragma once

namespace app {

// Fixes the run identity, reads the command line `argv`, runs the stages
// of a run and returns the exit status: 0 after a normal end or a refusal
// chosen in a dialog, 1 after an end with a message on standard error.
// Every condition that ends the run comes back here; nothing is thrown.
int run_kivrane(int argc, char** argv);

}  // namespace app
