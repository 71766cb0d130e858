// The IPv4, IPv6, Authentication Header and UDP accessors of EthernetContainer.
//
// Every accessor reads the frame in place, at fixed offsets from the layer-3 start, and only
// after checking that the bytes it reads lie within [l3Start, l3Start + l3Length): the FCS and
// anything behind the frame are never touched, whatever the headers claim. A header that does
// not fit (an IPv4 header shorter than 20 bytes or longer than the layer-3 bytes, an IPv6 header
// cut short, an AH that runs past the frame) makes the frame an IP frame without a readable
// header: the non-throwing accessors answer 0 or false, the protocol accessors answer 0 and the
// payload length 0, so that such a frame is never taken for a fragment or for UDP. Positions
// are handed out only for headers that are present: getTransportHeader throws "Not a IP packet"
// and the UDP accessors throw "Container does not contain a UDP frame" when theirs is not.
#include <stdexcept>

#include "frames/byte_order.h"
#include "frames/ethernet_container.h"

namespace wexlor {
namespace {

constexpr uint8_t kIpProtocolTcp = 6;
constexpr uint8_t kIpProtocolUdp = 17;
constexpr uint8_t kIpProtocolAuthHeader = 51;
constexpr uint64_t kIpv4MinimumHeaderSize = 20;
constexpr uint64_t kIpv6HeaderSize = 40;
constexpr uint64_t kUdpHeaderSize = 8;

constexpr const char* kNotIpv4Frame = "Container does not contain a valid IPv4 frame";
constexpr const char* kNotIpFrame = "Container does not contain a valid IP frame";
constexpr const char* kNotIpPacket = "Not a IP packet";
constexpr const char* kNotUdpFrame = "Container does not contain a UDP frame";

// True when the layer-3 bytes hold `width` bytes from `offset` on.
bool holds(const EthernetContainer& frame, uint64_t offset, uint64_t width) noexcept {
    const uint64_t length = frame.l3Length();
    return offset <= length && width <= length - offset;
}

bool isIp(const EthernetContainer& frame) noexcept {
    const uint16_t etherType = frame.effectiveEtherType();
    return etherType == kEtherTypeIpv4 || etherType == kEtherTypeIpv6;
}

// The IPv4 header length (IHL x 4) of an IPv4 frame that holds a whole header of at least 20
// bytes, or 0 when the frame is not IPv4 or its header is not all there.
uint64_t ipv4HeaderSize(const EthernetContainer& frame) noexcept {
    if (frame.effectiveEtherType() != kEtherTypeIpv4) return 0;
    if (!holds(frame, 0, kIpv4MinimumHeaderSize)) return 0;
    const uint64_t size = uint64_t{static_cast<uint8_t>(frame.l3Start()[0] & 0x0F)} * 4;
    return size >= kIpv4MinimumHeaderSize && holds(frame, 0, size) ? size : 0;
}

// Bytes 6 and 7 of a readable IPv4 header (flags and fragment offset), else 0.
uint16_t ipv4FlagsAndOffset(const EthernetContainer& frame) noexcept {
    return ipv4HeaderSize(frame) != 0 ? loadBigEndian16(frame.l3Start() + 6) : 0;
}

// What lies behind the IP header of an IP frame, past one AH when asked to look past it.
struct IpLayout {
    bool readable = false;         // the IP header (and the AH looked past) are within the frame
    uint8_t protocol = 0;          // the protocol byte, or the AH's Next Header past an AH
    uint64_t transportOffset = 0;  // from the layer-3 start
    uint64_t payloadLength = 0;    // bytes behind the IP header (and the AH), never below 0
};

IpLayout readIpLayout(const EthernetContainer& frame, bool skipAuthHeader) noexcept {
    const uint8_t* const l3 = frame.l3Start();
    uint64_t headerSize = 0;
    uint8_t protocol = 0;
    uint64_t payloadLength = 0;
    if (frame.effectiveEtherType() == kEtherTypeIpv4) {
        headerSize = ipv4HeaderSize(frame);
        if (headerSize == 0) return {};
        protocol = l3[9];
        // The Total Length is not consulted: bytes that fill a short Ethernet frame count.
        payloadLength = frame.l3Length() - headerSize;
    } else {
        if (!holds(frame, 0, kIpv6HeaderSize)) return {};
        headerSize = kIpv6HeaderSize;
        protocol = l3[6];
        payloadLength = loadBigEndian16(l3 + 4);
    }
    if (skipAuthHeader && protocol == kIpProtocolAuthHeader) {
        if (!holds(frame, headerSize, 2)) return {};
        const uint64_t authHeaderSize = uint64_t{l3[headerSize + 1]} * 4 + 8;
        if (!holds(frame, headerSize, authHeaderSize)) return {};
        protocol = l3[headerSize];
        headerSize += authHeaderSize;
        // Only an IPv6 Payload Length can claim fewer bytes than the AH occupies.
        payloadLength = payloadLength > authHeaderSize ? payloadLength - authHeaderSize : 0;
    }
    IpLayout layout;
    layout.readable = true;
    layout.protocol = protocol;
    layout.transportOffset = headerSize;
    layout.payloadLength = payloadLength;
    return layout;
}

// The start of the UDP header, past one AH, of a frame that holds all 8 bytes of it.
const uint8_t* udpHeader(const EthernetContainer& frame) {
    if (!isIp(frame)) throw std::runtime_error(kNotIpFrame);
    const IpLayout layout = readIpLayout(frame, true);
    if (!layout.readable || layout.protocol != kIpProtocolUdp ||
        !holds(frame, layout.transportOffset, kUdpHeaderSize)) {
        throw std::runtime_error(kNotUdpFrame);
    }
    return frame.l3Start() + layout.transportOffset;
}

}  // namespace

uint8_t EthernetContainer::getIpProtocol(bool skipAuthHeader) const {
    if (!isIp(*this)) throw std::runtime_error(kNotIpFrame);
    return readIpLayout(*this, skipAuthHeader).protocol;
}

uint8_t EthernetContainer::getTransportProtocol(bool skipAuthHeader) const {
    const uint8_t protocol = getIpProtocol(skipAuthHeader);
    return protocol == kIpProtocolTcp || protocol == kIpProtocolUdp ? protocol : 0;
}

uint64_t EthernetContainer::getIpPayloadLength(bool skipAuthHeader) const {
    if (!isIp(*this)) throw std::runtime_error(kNotIpPacket);
    return readIpLayout(*this, skipAuthHeader).payloadLength;
}

uint16_t EthernetContainer::getIpv4Identification() const noexcept {
    return ipv4HeaderSize(*this) != 0 ? loadBigEndian16(l3Start_ + 4) : 0;
}

std::array<uint8_t, 4> EthernetContainer::getIpv4DestinationAddress() const {
    if (ipv4HeaderSize(*this) == 0) throw std::runtime_error(kNotIpv4Frame);
    return {l3Start_[16], l3Start_[17], l3Start_[18], l3Start_[19]};
}

std::array<uint8_t, 4> EthernetContainer::getIpv4SourceAddress() const {
    if (ipv4HeaderSize(*this) == 0) throw std::runtime_error(kNotIpv4Frame);
    return {l3Start_[12], l3Start_[13], l3Start_[14], l3Start_[15]};
}

uint64_t EthernetContainer::getIpv4FragmentPayloadLength() const noexcept {
    const uint64_t headerSize = ipv4HeaderSize(*this);
    if (headerSize == 0) return 0;
    // A frame shorter than the Ethernet minimum is filled up to it; the fill is not part of the
    // datagram. Only such frames are cut at the Total Length: elsewhere it may be 0 or wrong (as
    // NICs that offload segmentation log it), and the frame's own length is the better guide.
    const uint64_t tags = etherType_ == kEtherTypeVlan ? 1 : etherType_ == kEtherTypeServiceVlan ? 2 : 0;
    const uint64_t fcs = header_.hasFcs() ? kFcsSize : 0;
    const uint64_t frameLength = header_.dataLength >= fcs ? header_.dataLength - fcs : 0;
    if (frameLength <= kEthernetMinimumFrameSize + 4 * tags) {
        const uint64_t totalLength = loadBigEndian16(l3Start_ + 2);
        if (totalLength >= headerSize && totalLength < l3Length_) return totalLength - headerSize;
    }
    return l3Length_ - headerSize;
}

uint32_t EthernetContainer::getFragmentOffset() const noexcept {
    return uint32_t{static_cast<uint16_t>(ipv4FlagsAndOffset(*this) & 0x1FFF)} * 8;
}

bool EthernetContainer::isFragment() const noexcept {
    return (ipv4FlagsAndOffset(*this) & 0x3FFF) != 0;
}

bool EthernetContainer::isMoreFragmentsSet() const noexcept {
    return (ipv4FlagsAndOffset(*this) & 0x2000) != 0;
}

bool EthernetContainer::isDontFragmentSet() const noexcept {
    return (ipv4FlagsAndOffset(*this) & 0x4000) != 0;
}

const uint8_t* EthernetContainer::getTransportHeader(bool skipAuthHeader) const {
    if (!isIp(*this)) throw std::runtime_error(kNotIpPacket);
    const IpLayout layout = readIpLayout(*this, skipAuthHeader);
    if (!layout.readable) throw std::runtime_error(kNotIpPacket);
    return l3Start_ + layout.transportOffset;
}

uint16_t EthernetContainer::getUdpSourcePort() const {
    return loadBigEndian16(udpHeader(*this));
}

uint16_t EthernetContainer::getUdpLength() const {
    return loadBigEndian16(udpHeader(*this) + 4);
}

const uint8_t* EthernetContainer::getUdpPayload() const {
    return udpHeader(*this) + kUdpHeaderSize;
}

}  // namespace wexlor
