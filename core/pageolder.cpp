#include "core/pageolder.h"

#include <string>

#include "core/errors.h"
#include "core/pagefile.h"
#include "core/recordfile.h"

namespace vorn::core::older_page {

// Older layouts are not converted yet: such a file is refused with a clear message
// instead of being read in the wrong layout.
void ReadBody(FileInput& in, pagerec&, int16_t version) {
  std::string shown = in.Name().empty() ? std::string() : in.Name() + " : ";
  throw VornError(shown + "version de fichier page " + std::to_string(version) +
                  " non prise en charge");
}

void ConvertInfoItems(pagerec&, int16_t) {}

void Complete(pagerec&, int16_t) {}

}  // namespace vorn::core::older_page
