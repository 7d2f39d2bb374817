#pragma once
// What the page file tests share: the arrays by the names the generators' manifests
// use, the initial layout factor and the writer into memory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/pagefile.h"

namespace vorn::test {

inline const std::map<std::string, core::PageArray>& PageArraysByName() {
  static const std::map<std::string, core::PageArray> names = [] {
    std::map<std::string, core::PageArray> m;
    for (const core::PageArrayLayout& a : core::kPageLayout) m[a.name] = a.array;
    return m;
  }();
  return names;
}

constexpr float kInitialLayoutFactor = 0.1f;

inline std::vector<uint8_t> EncodePage(core::pagerec& page) {
  ByteWriter out;
  core::WritePageFile(out, page);
  return out.Bytes();
}

}  // namespace vorn::test
