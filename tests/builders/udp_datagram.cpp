/*
 * Writes the four 16-bit header fields in wire order, then the payload.
 */
#include "builders/udp_datagram.h"

namespace wexlor::builders {

Bytes udpDatagram(const Bytes& payload, const UdpSpec& udp) {
    Bytes datagram;
    datagram.reserve(8 + payload.size());
    appendBe16(datagram, udp.sourcePort);
    appendBe16(datagram, udp.destinationPort);
    // The length covers the header too: a 20-byte payload gives 28.
    appendBe16(datagram, udp.length.value_or(static_cast<uint16_t>(8 + payload.size())));
    appendBe16(datagram, 0);  // no checksum
    append(datagram, payload);
    return datagram;
}

}  // namespace wexlor::builders
