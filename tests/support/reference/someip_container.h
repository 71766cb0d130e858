// A frame record whose first 22 frame bytes are kept as a SOME/IP prefix, in the reference
// adapter. Made only by makeContainer for kind 8.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "support/reference/base_container.h"

namespace wexlor {

struct SomeIpPrefix {
    std::array<uint8_t, 16> bytes{};  // frame bytes 0 to 15
    uint32_t word = 0;                // frame bytes 16 to 19, big-endian
    uint16_t shortWord = 0;           // frame bytes 20 and 21, big-endian
};

class SOMEIPContainer final : public BaseContainer {
public:
    static std::unique_ptr<SOMEIPContainer> create(const FrameRecordHeader& header,
                                                   const uint8_t* frameBytes, bool ownsCopy);
    const SomeIpPrefix& someIpPrefix() const noexcept { return someIpPrefix_; }

private:
    SOMEIPContainer(const FrameRecordHeader& header, const uint8_t* frameBytes,
                    uint32_t frameLength, bool ownsCopy, uint8_t* storage) noexcept;

    SomeIpPrefix someIpPrefix_;
};

}  // namespace wexlor
