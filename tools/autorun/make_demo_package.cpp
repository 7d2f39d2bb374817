// make_demo_package OUTPUT: writes the demonstration session package (build step).
#include <cstdio>
#include <string>

#include "autorun/demo_package.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_demo_package OUTPUT.spo\n", stderr);
    return 2;
  }
  std::string error;
  if (!vorn::autorun::WriteDemoPackage(argv[1], &error)) {
    std::fprintf(stderr, "make_demo_package: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
