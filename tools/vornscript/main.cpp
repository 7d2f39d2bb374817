// vornscript: checks or runs a session script outside any session package (see
// vornscript.h and --help). An author tool: not installed, not part of the product.
#include <iostream>
#include <string>
#include <vector>

#include "vornscript/vornscript.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vorn::vornscript::VornscriptMain(args, std::cout, std::cerr);
}
