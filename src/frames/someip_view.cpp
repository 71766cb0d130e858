#include "frames/someip_view.h"

namespace wexlor {

SomeIpContent readSomeIpContent(const IpView& frame, SomeIpHeader* first,
                                uint64_t* udpOffset) noexcept {
    const UdpPayload udp = frame.udpPayload();
    switch (udp.state) {
        case UdpPayload::State::kNoUdp:
            return SomeIpContent::kNoUdp;
        case UdpPayload::State::kEmpty:
            return SomeIpContent::kNoMessage;
        case UdpPayload::State::kCutShort:
            return SomeIpContent::kMalformed;
        case UdpPayload::State::kPresent:
            break;
    }
    // The walk from the first message on, with the first one read straight into *first, which
    // spares copying its header on every record of mode 1.
    if (udp.size < kSomeIpHeaderSize) return SomeIpContent::kNoMessage;
    if (!readSomeIpHeader(udp.bytes, udp.size, *first)) return SomeIpContent::kMalformed;
    const uint64_t rest = first->size();
    const auto ignore = [](const uint8_t*, const SomeIpHeader&) {};
    if (!walkSomeIpMessages(udp.bytes + rest, udp.size - rest, ignore)) {
        return SomeIpContent::kMalformed;
    }
    *udpOffset = udp.udpOffset;
    return SomeIpContent::kMessages;
}

}  // namespace wexlor
