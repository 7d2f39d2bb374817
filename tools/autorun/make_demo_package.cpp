// make_demo_package OUTPUT: writes the demonstration session package (build step).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "autorun/demo_package.h"

int main(int argc, char** argv) {
  int rounds = 1;
  if (argc == 3) rounds = std::atoi(argv[2]);
  if ((argc != 2 && argc != 3) || rounds < 1) {
    std::fputs(
        "Usage: make_demo_package OUTPUT.spo [ROUNDS]\n"
        "ROUNDS: the showcase that many times over, for a long session (default 1)\n",
        stderr);
    return 2;
  }
  std::string error;
  if (!vorn::autorun::WriteDemoPackage(argv[1], &error, {}, rounds)) {
    std::fprintf(stderr, "make_demo_package: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
