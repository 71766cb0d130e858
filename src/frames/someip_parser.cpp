#include "frames/someip_parser.h"

#include <stdexcept>

#include "frames/byte_order.h"
#include "frames/ethernet_container.h"

namespace wexlor {
namespace {

[[noreturn]] void throwInvalidSomeIpData() { throw std::runtime_error(kInvalidSomeIpData); }

}  // namespace

std::vector<SomeIpMessage> parseSomeIpMessages(const uint8_t* data, uint64_t size,
                                               uint64_t timestamp) {
    std::vector<SomeIpMessage> messages;
    uint64_t position = 0;
    while (size - position >= kSomeIpHeaderSize) {
        const uint8_t* const message = data + position;
        SomeIpMessage m;
        // The first 8 bytes say how long the message is. Nothing behind them is read before that
        // length is known to cover the header and to stay inside the range.
        m.serviceId = loadBigEndian16(message);
        m.methodId = loadBigEndian16(message + 2);
        m.eventFlag = (m.methodId & 0x8000) != 0 ? 1 : 0;
        m.length = loadBigEndian32(message + 4);
        if (m.length < kSomeIpHeaderSize - kSomeIpLengthFieldEnd) throwInvalidSomeIpData();
        // Compared as a remainder, so that no sum can overflow.
        if (m.length > size - position - kSomeIpLengthFieldEnd) throwInvalidSomeIpData();
        const uint64_t messageSize = uint64_t{kSomeIpLengthFieldEnd} + m.length;

        m.clientId = loadBigEndian16(message + 8);
        m.sessionId = loadBigEndian16(message + 10);
        m.protocolVersion = message[12];
        m.interfaceVersion = message[13];
        m.messageType = message[14];
        m.returnCode = message[15];
        if (m.protocolVersion != 1) throwInvalidSomeIpData();
        if (m.interfaceVersion != 1 && m.interfaceVersion != 2) throwInvalidSomeIpData();

        uint64_t payloadStart = kSomeIpHeaderSize;
        if (m.isTpSegment()) {
            if (messageSize < kSomeIpHeaderSize + kSomeIpTpHeaderSize) throwInvalidSomeIpData();
            const uint32_t tpHeader = loadBigEndian32(message + kSomeIpHeaderSize);
            m.tpOffset = tpHeader >> 4;
            m.tpFlags = static_cast<uint8_t>(tpHeader & 0x0F);
            payloadStart += kSomeIpTpHeaderSize;
        }
        m.payload.assign(message + payloadStart, message + messageSize);
        m.frameTimestamp = timestamp;
        messages.push_back(std::move(m));
        position += messageSize;
    }
    return messages;
}

std::vector<SomeIpMessage> EthernetContainer::getSomeIpMessages() const {
    // Both throw unless this is an IPv4 or IPv6 frame that holds a whole UDP header.
    const uint16_t udpLength = getUdpLength();
    if (udpLength <= 8) return {};
    const uint8_t* const payload = getUdpPayload();
    // A datagram that claims more bytes than the frame holds behind its UDP header was cut
    // short (or lies); its messages cannot be trusted, so it is malformed rather than shortened.
    const uint64_t present = l3Length_ - static_cast<uint64_t>(payload - l3Start_);
    const uint64_t claimed = uint64_t{udpLength} - 8;
    if (claimed > present) throwInvalidSomeIpData();
    return parseSomeIpMessages(payload, claimed, header_.timestamp);
}

}  // namespace wexlor
