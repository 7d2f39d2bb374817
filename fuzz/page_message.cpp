// The page decoder over damaged page messages; a page that decodes is answered too, so
// the reply encoder walks whatever the decoder accepted.
#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include "link/page_decoder.h"
#include "mainform/page_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  link::DecodeOptions options;
  // The first byte chooses whether the message must end where the input ends.
  options.WholeMessage = size == 0 || (data[0] & 1) == 0;
  try {
    link::DecodedPageMessage message = link::DecodePageMessage({data, size}, options);
    if (message.Mode == link::MessageMode::kFullPage) {
      mainform::ReplyContext context;
      context.Random = [](int32_t n) { return n > 0 ? n - 1 : 0; };
      message.Page.TestPageFlag = uint8_t(size & 1);
      mainform::EncodePageReply(message.Page, 1, context);
    }
  } catch (const VornError&) {
  }
  return 0;
}
