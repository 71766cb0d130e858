/*
 * Frames are nested from the inside out: payload, IPv4 packet, Ethernet frame. ipv4Fragments cuts
 * the payload into slices and passes each to ipv4Fragment, which sets the offset and flag in its
 * own copy of ip.
 */
#include "builders/ipv4_frames.h"

#include <algorithm>
#include <cstddef>

namespace wexlor::builders {

Bytes ipv4UdpFrame(const Bytes& udpPayload, const Ipv4Spec& ip, const UdpSpec& udp,
                   const EthernetSpec& ethernet) {
    return encapsulate(kEtherTypeIpv4Value, ipv4Packet(ip, udpDatagram(udpPayload, udp)), ethernet);
}

Bytes ipv4Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments, Ipv4Spec ip,
                   const EthernetSpec& ethernet) {
    ip.fragmentOffset = offset;
    ip.moreFragments = moreFragments;
    return encapsulate(kEtherTypeIpv4Value, ipv4Packet(ip, fragmentPayload), ethernet);
}

std::vector<Bytes> ipv4Fragments(const Bytes& ipPayload, uint32_t fragmentSize, const Ipv4Spec& ip,
                                 const EthernetSpec& ethernet) {
    std::vector<Bytes> fragments;
    // Zero stands for a single fragment with the whole payload. Left at zero, the offset would
    // never advance.
    if (fragmentSize == 0) fragmentSize = static_cast<uint32_t>(ipPayload.size());
    std::size_t offset = 0;
    // The body runs at least once, so an empty payload still gives one fragment.
    do {
        const std::size_t size = std::min<std::size_t>(fragmentSize, ipPayload.size() - offset);
        const Bytes part(ipPayload.begin() + static_cast<std::ptrdiff_t>(offset),
                         ipPayload.begin() + static_cast<std::ptrdiff_t>(offset + size));
        // For 20 bytes in steps of 8 the slices are 8, 8 and 4, and only the last has the flag
        // clear.
        const bool more = offset + size < ipPayload.size();
        fragments.push_back(ipv4Fragment(part, static_cast<uint32_t>(offset), more, ip, ethernet));
        offset += size;
    } while (offset < ipPayload.size());
    return fragments;
}

}  // namespace wexlor::builders
