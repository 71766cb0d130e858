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
    const uint64_t udp = frame.udpHeaderOffset();
    if (udp == 0) return SomeIpContent::kNoUdp;
    *udpOffset = udp;
    const uint16_t udpLength = loadBigEndian16(frame.l3() + udp + 4);
    if (udpLength <= kUdpHeaderSize) return SomeIpContent::kNoMessage;
    // A datagram that claims more bytes than the frame holds behind its UDP header was cut
    // short (or lies); its messages cannot be trusted, so it is malformed rather than shortened.
    const uint64_t present = frame.l3Length() - udp - kUdpHeaderSize;
    const uint64_t size = uint64_t{udpLength} - kUdpHeaderSize;
    if (size > present) return SomeIpContent::kMalformed;
    const uint8_t* const payload = frame.l3() + udp + kUdpHeaderSize;
    uint64_t position = 0;
    SomeIpHeader header;
    while (size - position >= kSomeIpHeaderSize) {
        if (!readSomeIpHeader(payload + position, size - position, header)) {
            return SomeIpContent::kMalformed;
        }
        if (position == 0) *first = header;
        position += header.size();
    }
    return position != 0 ? SomeIpContent::kMessages : SomeIpContent::kNoMessage;
}

}  // namespace wexlor
