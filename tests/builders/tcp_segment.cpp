#include "builders/tcp_segment.h"

namespace wexlor::builders {

Bytes tcpSegment(const Bytes& payload, uint16_t sourcePort, uint16_t destinationPort) {
    Bytes segment;
    appendBe16(segment, sourcePort);
    appendBe16(segment, destinationPort);
    appendBe32(segment, 1);       // sequence number
    appendBe32(segment, 0);       // acknowledgement number
    appendBe16(segment, 0x5018);  // data offset 5, PSH and ACK
    appendBe16(segment, 0xFFFF);  // window
    appendBe16(segment, 0);       // checksum
    appendBe16(segment, 0);       // urgent pointer
    append(segment, payload);
    return segment;
}

}  // namespace wexlor::builders
