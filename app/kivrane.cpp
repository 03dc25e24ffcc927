// kivrane: searches a folder tree for Social Security and card numbers.
#include "app/run_kivrane.h"

int main(int argc, char** argv) {
  return app::run_kivrane(argc, argv);
}
