#include "frames/someip_view.h"

#include "frames/byte_order.h"

namespace wexlor {

bool readSomeIpHeader(const uint8_t* message, uint64_t remaining, SomeIpHeader& h) noexcept {
    // The first 8 bytes say how long the message is. Nothing behind them is read before that
    // length is known to cover the header and to stay inside the range.
    h.serviceId = loadBigEndian16(message);
    h.methodId = loadBigEndian16(message + 2);
    h.length = loadBigEndian32(message + 4);
    if (h.length < kSomeIpHeaderSize - kSomeIpLengthFieldEnd) return false;
    // Compared as a remainder, so that no sum can overflow.
    if (h.length > remaining - kSomeIpLengthFieldEnd) return false;
    h.clientId = loadBigEndian16(message + 8);
    h.sessionId = loadBigEndian16(message + 10);
    h.protocolVersion = message[12];
    h.interfaceVersion = message[13];
    h.messageType = message[14];
    h.returnCode = message[15];
    if (h.protocolVersion != 1) return false;
    if (h.interfaceVersion != 1 && h.interfaceVersion != 2) return false;
    h.tpOffset = 0;
    h.tpFlags = 0;
    h.payloadOffset = kSomeIpHeaderSize;
    if (h.isTpSegment()) {
        if (h.size() < kSomeIpHeaderSize + kSomeIpTpHeaderSize) return false;
        const uint32_t tpHeader = loadBigEndian32(message + kSomeIpHeaderSize);
        h.tpOffset = tpHeader >> 4;
        h.tpFlags = static_cast<uint8_t>(tpHeader & 0x0F);
        h.payloadOffset += kSomeIpTpHeaderSize;
    }
    return true;
}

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
