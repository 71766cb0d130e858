/*
 * Turns a UDP payload into SOME/IP messages that own their payloads. getSomeIpMessages first
 * settles the state of the container's UDP payload, then passes bytes, size and record timestamp
 * on to parseSomeIpMessages. That function collects messages in a callback and learns only at the
 * end of the walk whether the data was well formed.
 */
#include "support/reference/someip_parser.h"

#include <stdexcept>

#include "frames/someip_view.h"
#include "support/reference/ethernet_container.h"

namespace wexlor {
namespace {

[[noreturn]] void throwInvalidSomeIpData() { throw std::runtime_error(kInvalidSomeIpData); }

}  // namespace

std::vector<SomeIpMessage> parseSomeIpMessages(const uint8_t* data, uint64_t size,
                                               uint64_t timestamp) {
    std::vector<SomeIpMessage> messages;
    const bool wellFormed =
        walkSomeIpMessages(data, size, [&](const uint8_t* message, const SomeIpHeader& header) {
            SomeIpMessage m;
            static_cast<SomeIpHeader&>(m) = header;
            m.eventFlag = (header.methodId & 0x8000) != 0 ? 1 : 0;
            // Both offsets count from the message's first byte, so the headers are left out of the
            // copy.
            m.payload.assign(message + header.payloadOffset, message + header.size());
            m.frameTimestamp = timestamp;
            messages.push_back(std::move(m));
        });
    // Messages gathered before the malformed one are dropped with the vector.
    if (!wellFormed) throwInvalidSomeIpData();
    return messages;
}

std::vector<SomeIpMessage> EthernetContainer::getSomeIpMessages() const {
    const UdpPayload udp = ipView().udpPayload();
    switch (udp.state) {
        case UdpPayload::State::kNoUdp:
            // Never returns, so control cannot fall through into kEmpty.
            throwWithoutUdpHeader(ipView());
        case UdpPayload::State::kEmpty:
            return {};
        case UdpPayload::State::kCutShort:
            throwInvalidSomeIpData();
        case UdpPayload::State::kPresent:
            break;
    }
    return parseSomeIpMessages(udp.bytes, udp.size, header_.timestamp);
}

}  // namespace wexlor
