#include "base/interrupt.h"

#include <csignal>

namespace interrupt {
namespace {

volatile std::sig_atomic_t caught = 0;

void mark(int number) {
  caught = number;
  // The next one is not caught: a run that does not stop can still be
  // ended.
  std::signal(number, SIG_DFL);
}

}  // namespace

void catch_signals() {
  std::signal(SIGINT, mark);
  std::signal(SIGTERM, mark);
}

bool stop_requested() {
  return caught != 0;
}

std::string signal_name() {
  switch (caught) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return {};
  }
}

}  // namespace interrupt
