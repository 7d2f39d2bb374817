#pragma once
// The plug-in point of the page reader for files older than version 788. The page
// reader (pagefile.cpp) reads the 48-byte header, then for an older version calls
// these in order, interleaved with the steps every version gets:
//
//   ReadBody          the 18 count bytes and every array up to DelayItems in the
//                     layout of `version`, each converted to its 788 form
//   (the reader: CataBlocks and time-intensity fix-ups, RtfObjects with the stored
//    size of the version, InfoItems records of 308 or 1,058 bytes)
//   ConvertInfoItems  InfoItems read as 308-byte records (below 776)
//   (the reader: NameEntries, Int32Table, CodeLists by version, the completion,
//    including the CataBlocks attribute count below 787)
//   Complete          the conversions applied after all of that (RankItems,
//                     q_rtf stored bytes, CodeItems answer length ...)
//
// `in` stands just after the 48-byte header; FileInput::FileSize gives the file size
// that the oldest layouts depend on.
#include <cstdint>

namespace vorn::core {

class FileInput;
class pagerec;

namespace older_page {

void ReadBody(FileInput& in, pagerec& page, int16_t version);
void ConvertInfoItems(pagerec& page, int16_t version);
void Complete(pagerec& page, int16_t version);

}  // namespace older_page
}  // namespace vorn::core
