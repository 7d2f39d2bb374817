#pragma once
// Two compiled scripts, byte for byte, for the tests that load script files.
#include <cstdint>
#include <vector>

namespace vorn::testkit {

// The empty script: 17 bytes, the code being the format byte and the entry jump to 7.
inline const std::vector<uint8_t> kEmptyScript = {0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x82,
                                                  0x26, 0x04, 0x00, 0x00, 0x00};

// «A = 1»: 21 code bytes, 8 bytes of variables; LOAD_CONST 1.0, STORE_VAR 0 8 0.
inline const std::vector<uint8_t> kAssignOne = {
    0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // header
    0x00, 0x82, 0x26, 0x04, 0x00, 0x00, 0x00,                    // format byte, entry jump
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,        // LOAD_CONST 1.0
    0x02, 0x00, 0x08, 0x00, 0x00};                               // STORE_VAR 0 8 0

}  // namespace vorn::testkit
