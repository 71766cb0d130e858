// The IPv4, IPv6, Authentication Header and UDP accessors of EthernetContainer: each one is an
// IpView query, with the error the accessor reports for a frame of the wrong kind.
//
// Positions are handed out only for headers that are present: getTransportHeader throws "Not a
// IP packet" and the UDP accessors throw "Container does not contain a UDP frame" when theirs is
// not; the other accessors answer 0 or false for an IP frame whose header is not readable.
#include <stdexcept>

#include "frames/byte_order.h"
#include "support/reference/ethernet_container.h"

namespace wexlor {
namespace {

constexpr const char* kNotIpv4Frame = "Container does not contain a valid IPv4 frame";
constexpr const char* kNotIpFrame = "Container does not contain a valid IP frame";
constexpr const char* kNotIpPacket = "Not a IP packet";
constexpr const char* kNotUdpFrame = "Container does not contain a UDP frame";

}  // namespace

void EthernetContainer::throwWithoutUdpHeader(const IpView& ip) {
    throw std::runtime_error(ip.isIp() ? kNotUdpFrame : kNotIpFrame);
}

const uint8_t* EthernetContainer::udpHeader(const IpView& ip) {
    const uint64_t offset = ip.udpHeaderOffset();
    if (offset == 0) throwWithoutUdpHeader(ip);
    return ip.l3() + offset;
}

uint8_t EthernetContainer::getIpProtocol(bool skipAuthHeader) const {
    const IpView ip = ipView();
    if (!ip.isIp()) throw std::runtime_error(kNotIpFrame);
    return ip.layout(skipAuthHeader).protocol;
}

uint8_t EthernetContainer::getTransportProtocol(bool skipAuthHeader) const {
    const uint8_t protocol = getIpProtocol(skipAuthHeader);
    return protocol == kIpProtocolTcp || protocol == kIpProtocolUdp ? protocol : 0;
}

uint64_t EthernetContainer::getIpPayloadLength(bool skipAuthHeader) const {
    const IpView ip = ipView();
    if (!ip.isIp()) throw std::runtime_error(kNotIpPacket);
    return ip.layout(skipAuthHeader).payloadLength;
}

uint16_t EthernetContainer::getIpv4Identification() const noexcept {
    return ipView().ipv4Identification();
}

std::array<uint8_t, 4> EthernetContainer::getIpv4DestinationAddress() const {
    const IpView ip = ipView();
    if (ip.ipv4HeaderSize() == 0) throw std::runtime_error(kNotIpv4Frame);
    return ip.ipv4Destination();
}

std::array<uint8_t, 4> EthernetContainer::getIpv4SourceAddress() const {
    const IpView ip = ipView();
    if (ip.ipv4HeaderSize() == 0) throw std::runtime_error(kNotIpv4Frame);
    return ip.ipv4Source();
}

uint64_t EthernetContainer::getIpv4FragmentPayloadLength() const noexcept {
    return ipView().ipv4FragmentPayloadLength();
}

uint32_t EthernetContainer::getFragmentOffset() const noexcept { return ipView().fragmentOffset(); }

bool EthernetContainer::isFragment() const noexcept { return ipView().isFragment(); }

const uint8_t* EthernetContainer::getTransportHeader(bool skipAuthHeader) const {
    const IpView ip = ipView();
    if (!ip.isIp()) throw std::runtime_error(kNotIpPacket);
    const IpLayout layout = ip.layout(skipAuthHeader);
    if (!layout.readable) throw std::runtime_error(kNotIpPacket);
    return ip.l3() + layout.transportOffset;
}

uint16_t EthernetContainer::getUdpSourcePort() const {
    return loadBigEndian16(udpHeader(ipView()));
}

uint16_t EthernetContainer::getUdpLength() const {
    const IpView ip = ipView();
    const UdpPayload udp = ip.udpPayload();
    if (udp.state == UdpPayload::State::kNoUdp) throwWithoutUdpHeader(ip);
    return udp.udpLength;
}

const uint8_t* EthernetContainer::getUdpPayload() const {
    return udpHeader(ipView()) + kUdpHeaderSize;
}

}  // namespace wexlor
