/*
 * Wraps a serialised message from the inside out: UDP, IP, Ethernet, then the record.
 */
#include "builders/someip_records.h"

#include "builders/ethernet_frame.h"
#include "builders/frame_record.h"
#include "builders/ipv4_frames.h"
#include "builders/ipv6_packet.h"
#include "builders/udp_datagram.h"

namespace wexlor::builders {

Bytes someIpRecord(uint64_t timestamp, const SomeIpSpec& fields, const Ipv4Spec& ip,
                   uint32_t recordFlags) {
    return frameRecordOf(timestamp, ipv4UdpFrame(someIpMessage(fields), ip), false, recordFlags);
}

Bytes someIpIpv6Record(uint64_t timestamp, const SomeIpSpec& fields) {
    // The empty spec keeps UDP as the next header and takes the length from the datagram.
    const Bytes l3 = ipv6Packet({}, udpDatagram(someIpMessage(fields)));
    return frameRecordOf(timestamp, encapsulate(kEtherTypeIpv6Value, l3));
}

}  // namespace wexlor::builders
