// One SOME/IP message as the reference parser hands it out: the header as the view reads it,
// with its own copy of the payload, so that it stays valid after the frame that carried it is
// gone.
#pragma once

#include <cstdint>
#include <vector>

#include "frames/someip_header.h"

namespace wexlor {

struct SomeIpMessage : SomeIpHeader {
    uint8_t eventFlag = 0;  // 1 when the top bit of the Method ID is set
    std::vector<uint8_t> payload;
    uint64_t frameTimestamp = 0;
};

}  // namespace wexlor
