// Fuzz target over the page contract: the input's first byte chooses an element kind,
// the rest drives a random page of that kind, its session and the panelist's answers
// (tests/session/contract/page_contract.h). The page goes through the page sender, the
// terminal's decoder, its reply writer and the reply reader; any disagreement (a message
// or a reply that a reader refuses or does not consume whole, an answer recorded
// otherwise than it was given) aborts with its description. A page the sender refuses
// with its message is an agreement.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "session/contract/page_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::session::testing::contract;
  if (size == 0) return 0;
  const KindName& kind = kKinds[data[0] % kKinds.size()];
  RoundTripWorld world;
  DataSource random({data + 1, size - 1});
  const Outcome outcome = RoundTrip(world.Exchange(), kind.kind, random);
  if (!outcome.failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", kind.name, outcome.failure.c_str());
    std::abort();
  }
  return 0;
}
