// Stand-alone driver for the fuzz targets when libFuzzer is not linked: replays every
// file of a seed folder, then a fixed number of deterministic mutations of the seeds
// (byte flips, inserts, deletes, truncations, random runs), so that a sanitizer build
// runs each target over damaged input on every test run.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::string folder = argc > 1 ? argv[1] : ".";
  long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
  std::vector<std::vector<uint8_t>> seeds;
  if (DIR* d = opendir(folder.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(folder + "/" + e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
      std::ifstream in(n, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) seeds.push_back({});
  for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  std::mt19937 rng(12345);
  for (long r = 0; r < rounds; ++r) {
    std::vector<uint8_t> data = seeds[rng() % seeds.size()];
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 5) {
        case 0:
          if (!data.empty()) data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1:
          data.insert(data.begin() + long(data.empty() ? 0 : rng() % data.size()), uint8_t(rng()));
          break;
        case 2:
          if (!data.empty()) data.erase(data.begin() + long(rng() % data.size()));
          break;
        case 3:
          if (!data.empty()) data.resize(rng() % data.size());
          break;
        default:
          if (!data.empty()) {
            size_t at = rng() % data.size();
            size_t n = std::min<size_t>(data.size() - at, 1 + rng() % 16);
            for (size_t i = 0; i < n; ++i) data[at + i] = uint8_t(rng() % 4 == 0 ? 0xFF : rng());
          }
          break;
      }
    }
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("%zu seeds, %ld mutations: clean\n", seeds.size(), rounds);
  return 0;
}
