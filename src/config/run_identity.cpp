#include "config/run_identity.h"

#include "platform/platform.h"

namespace run_identity {
namespace {

// The run identity is the one module-level value of the program: fixed at
// start-up and only read afterwards.
std::string host_value;
std::string ip_value;

}  // namespace

void look_up() {
  if (!platform::host_name(&host_value)) {
    ip_value = host_value;
    return;
  }
  platform::resolve(host_value, &ip_value);
}

std::string title() {
  return std::string("Vantrel ") + version;
}

const std::string& host() {
  return host_value;
}

const std::string& ip() {
  return ip_value;
}

}  // namespace run_identity
