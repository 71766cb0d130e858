#include "frames/someip_parser.h"

#include <stdexcept>

#include "frames/ethernet_container.h"
#include "frames/someip_view.h"

namespace wexlor {
namespace {

[[noreturn]] void throwInvalidSomeIpData() { throw std::runtime_error(kInvalidSomeIpData); }

}  // namespace

std::vector<SomeIpMessage> parseSomeIpMessages(const uint8_t* data, uint64_t size,
                                               uint64_t timestamp) {
    std::vector<SomeIpMessage> messages;
    uint64_t position = 0;
    SomeIpHeader h;
    while (size - position >= kSomeIpHeaderSize) {
        const uint8_t* const message = data + position;
        if (!readSomeIpHeader(message, size - position, h)) throwInvalidSomeIpData();
        SomeIpMessage m;
        static_cast<SomeIpHeader&>(m) = h;
        m.eventFlag = (h.methodId & 0x8000) != 0 ? 1 : 0;
        m.payload.assign(message + h.payloadOffset, message + h.size());
        m.frameTimestamp = timestamp;
        messages.push_back(std::move(m));
        position += h.size();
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
    const uint64_t present = l3Length() - static_cast<uint64_t>(payload - l3Start());
    const uint64_t claimed = uint64_t{udpLength} - 8;
    if (claimed > present) throwInvalidSomeIpData();
    return parseSomeIpMessages(payload, claimed, header_.timestamp);
}

}  // namespace wexlor
