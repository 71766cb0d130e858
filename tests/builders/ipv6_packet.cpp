/*
 * Lays out the header by successive appends in wire order, then the payload, so the order of the
 * calls is the format.
 */
#include "builders/ipv6_packet.h"

namespace wexlor::builders {

Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload) {
    Bytes packet = {0x60, 0, 0, 0};
    // An override is written unchanged, so the field may disagree with the payload.
    appendBe16(packet, ip.payloadLength.value_or(static_cast<uint16_t>(payload.size())));
    packet.push_back(ip.nextHeader);
    packet.push_back(64);  // hop limit
    const Bytes source = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    Bytes destination = source;
    destination[15] = 0x02;
    append(packet, source);
    append(packet, destination);
    append(packet, payload);
    return packet;
}

}  // namespace wexlor::builders
