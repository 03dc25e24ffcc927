// kivrane with a pause listener that end-to-end tests hold from outside:
// when KIVRANE_PAUSE_AT names the point reached and KIVRANE_PAUSE_FILE
// names a file, the point creates that name with ".reached" added, then
// waits while the file exists. Built for the tests only.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/run_kivrane.h"
#include "base/pause_points.h"

namespace {

class held_from_outside : public pause_points::listener {
 public:
  void reached(const char* name) override {
    const char* point = std::getenv("KIVRANE_PAUSE_AT");
    const char* file = std::getenv("KIVRANE_PAUSE_FILE");
    if (point == nullptr || file == nullptr || std::string(point) != name)
      return;
    std::ofstream(std::string(file) + ".reached").put('\n');
    std::error_code ec;
    while (std::filesystem::exists(file, ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

}  // namespace

int main(int argc, char** argv) {
  held_from_outside listener;
  pause_points::listen(&listener);
  return app::run_kivrane(argc, argv);
}
