// Property: for any frame bytes, a container made from them (an EthernetContainer with its own
// copy or borrowing an exact-size buffer, an end-of-stream container, a BaseContainer, a
// SOMEIPContainer) reads no byte outside the frame, and
// - its layer-3 range lies inside the frame, FCS excluded;
// - every header accessor either answers or throws std::runtime_error with its own documented
//   message, and throws exactly where the frame's kind requires it (not IPv4, not IP, not UDP);
//   the accessors documented not to throw never do;
// - whenever the frame holds the header an accessor reads, the answer is that header's field;
// - a copy answers as its source did and shares nothing with it;
// - serialize writes the header and the frame bytes as they came, and nothing beyond the
//   record's span.
//
// Input: one control byte, then the frame bytes.
//   bit 0: the frame ends with an FCS (frameKind 0; else 3)
//   bit 1: the container borrows the bytes instead of copying them
//   bit 2: the record is an end-of-stream record
//   bits 5-7: trailing bytes behind the frame in the record's span (0 to 7)
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/byte_order.h"
#include "frames/ethernet_container.h"
#include "frames/frame_record_header.h"
#include "frames/someip_container.h"
#include "frames/someip_message.h"
#include "fuzz_check.h"
#include "pipeline/record_split.h"

namespace {

using wexlor::BaseContainer;
using wexlor::EthernetContainer;
using wexlor::FrameRecordHeader;
using wexlor::loadBigEndian16;

const std::string kNotIpv4 = "Container does not contain a valid IPv4 frame";
const std::string kNotIp = "Container does not contain a valid IP frame";
const std::string kNotIpPacket = "Not a IP packet";
const std::string kNotUdp = "Container does not contain a UDP frame";
const std::string kNotSomeIp = "Container does not valid SOME/IP data";

// Calls f; returns the runtime_error's message, or "" when f answered. Any other exception fails.
template <class F>
std::string thrownBy(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (...) {
        FUZZ_CHECK(false, "an accessor throws nothing but std::runtime_error");
    }
    return "";
}

bool inFrame(const EthernetContainer& e, const uint8_t* p, uint64_t width) {
    const uint8_t* const begin = e.frameData();
    const uint8_t* const end = begin + e.frameLength();
    return p >= begin && p <= end && width <= static_cast<uint64_t>(end - p);
}

void checkAccessors(const EthernetContainer& e) {
    const uint16_t outer = e.etherType();
    const uint16_t effective = e.effectiveEtherType();
    FUZZ_CHECK(e.getEtherType(false) == outer && e.getEtherType(true) == effective, "getEtherType");
    const uint8_t* const l3 = e.l3Start();
    const uint64_t l3Length = e.l3Length();
    FUZZ_CHECK(inFrame(e, l3, l3Length), "the layer-3 bytes lie within the frame");
    if (e.header().hasFcs() && l3Length != 0) {
        FUZZ_CHECK(l3 + l3Length <= e.frameData() + e.frameLength() - 4, "the FCS is not layer-3 bytes");
    }

    const bool ipv4 = effective == wexlor::kEtherTypeIpv4;
    const bool ipv6 = effective == wexlor::kEtherTypeIpv6;
    const bool ip = ipv4 || ipv6;
    const uint64_t ihlBytes = l3Length >= 1 ? uint64_t{static_cast<uint8_t>(l3[0] & 0x0F)} * 4 : 0;
    // The IPv4 header is all there: the library must then answer from it.
    const bool ipv4Readable = ipv4 && l3Length >= 20 && ihlBytes >= 20 && ihlBytes <= l3Length;
    const bool ipv6Readable = ipv6 && l3Length >= 40;

    // The accessors that never throw.
    const uint16_t flagsAndOffset = ipv4Readable ? loadBigEndian16(l3 + 6) : 0;
    if (!ipv4) {
        FUZZ_CHECK(e.getIpv4Identification() == 0 && e.getFragmentOffset() == 0 && !e.isFragment() &&
                       !e.isMoreFragmentsSet() && !e.isDontFragmentSet(),
                   "a frame that is not IPv4 answers 0 and false");
    }
    if (ipv4Readable) {
        FUZZ_CHECK(e.getIpv4Identification() == loadBigEndian16(l3 + 4), "getIpv4Identification");
        FUZZ_CHECK(e.getFragmentOffset() == uint32_t{static_cast<uint16_t>(flagsAndOffset & 0x1FFF)} * 8u,
                   "getFragmentOffset");
        FUZZ_CHECK(e.isMoreFragmentsSet() == ((flagsAndOffset & 0x2000) != 0), "isMoreFragmentsSet");
        FUZZ_CHECK(e.isDontFragmentSet() == ((flagsAndOffset & 0x4000) != 0), "isDontFragmentSet");
    }
    FUZZ_CHECK(e.isFragment() == (e.isMoreFragmentsSet() || e.getFragmentOffset() != 0),
               "isFragment is MF or a non-zero offset");
    FUZZ_CHECK(e.getFragmentOffset() % 8 == 0 && e.getFragmentOffset() <= 8u * 0x1FFF, "fragment offset range");

    std::array<uint8_t, 4> destination{};
    const std::string destinationError = thrownBy([&] { destination = e.getIpv4DestinationAddress(); });
    if (!ipv4) FUZZ_CHECK(destinationError == kNotIpv4, "getIpv4DestinationAddress of a frame that is not IPv4");
    if (ipv4Readable) {
        FUZZ_CHECK(destinationError.empty() && std::memcmp(destination.data(), l3 + 16, 4) == 0,
                   "getIpv4DestinationAddress of a whole IPv4 header");
    }
    FUZZ_CHECK(destinationError.empty() || destinationError == kNotIpv4, "getIpv4DestinationAddress message");

    for (const bool skip : {false, true}) {
        uint8_t protocol = 0;
        const std::string protocolError = thrownBy([&] { protocol = e.getIpProtocol(skip); });
        FUZZ_CHECK(protocolError == (ip ? "" : kNotIp), "getIpProtocol throws exactly for frames that are not IP");
        uint8_t transport = 0;
        const std::string transportError = thrownBy([&] { transport = e.getTransportProtocol(skip); });
        FUZZ_CHECK(transportError == protocolError, "getTransportProtocol throws as getIpProtocol");
        if (ip) {
            FUZZ_CHECK(transport == (protocol == 6 || protocol == 17 ? protocol : 0), "getTransportProtocol");
        }
        uint64_t payloadLength = 0;
        const std::string payloadError = thrownBy([&] { payloadLength = e.getIpPayloadLength(skip); });
        FUZZ_CHECK(payloadError == (ip ? "" : kNotIpPacket), "getIpPayloadLength throws exactly for frames that are not IP");
        const uint8_t* transportHeader = nullptr;
        const std::string headerError = thrownBy([&] { transportHeader = e.getTransportHeader(skip); });
        FUZZ_CHECK(headerError.empty() || headerError == kNotIpPacket, "getTransportHeader message");
        if (!ip) FUZZ_CHECK(!headerError.empty(), "getTransportHeader of a frame that is not IP");
        if (headerError.empty()) {
            FUZZ_CHECK(inFrame(e, transportHeader, 0) && transportHeader >= l3 && transportHeader <= l3 + l3Length,
                       "the transport header lies within the layer-3 bytes");
        }
        if (!skip && ipv4Readable) {
            FUZZ_CHECK(protocol == l3[9], "getIpProtocol(false) of IPv4");
            FUZZ_CHECK(payloadLength == l3Length - ihlBytes, "getIpPayloadLength(false) of IPv4");
            FUZZ_CHECK(headerError.empty() && transportHeader == l3 + ihlBytes, "getTransportHeader(false) of IPv4");
        }
        if (!skip && ipv6Readable) {
            FUZZ_CHECK(protocol == l3[6], "getIpProtocol(false) of IPv6");
            FUZZ_CHECK(payloadLength == loadBigEndian16(l3 + 4), "getIpPayloadLength(false) of IPv6");
            FUZZ_CHECK(headerError.empty() && transportHeader == l3 + 40, "getTransportHeader(false) of IPv6");
        }
        if (skip && ip && protocolError.empty() && (ipv4Readable || ipv6Readable)) {
            // Past one AH the answers follow its two first bytes, if it lies within the frame.
            const uint64_t ipHeader = ipv4Readable ? ihlBytes : 40;
            const uint8_t own = l3[ipv4Readable ? 9 : 6];
            if (own != 51) {
                FUZZ_CHECK(protocol == own, "getIpProtocol(true) without an AH");
            } else if (l3Length >= ipHeader + 2) {
                const uint64_t ahSize = uint64_t{l3[ipHeader + 1]} * 4 + 8;
                if (ahSize <= l3Length - ipHeader) {
                    FUZZ_CHECK(protocol == l3[ipHeader], "getIpProtocol(true) past an AH");
                    FUZZ_CHECK(headerError.empty() && transportHeader == l3 + ipHeader + ahSize,
                               "getTransportHeader(true) past an AH");
                }
            }
        }
    }

    uint16_t udpLength = 0;
    const std::string lengthError = thrownBy([&] { udpLength = e.getUdpLength(); });
    const uint8_t* udpPayload = nullptr;
    const std::string payloadError = thrownBy([&] { udpPayload = e.getUdpPayload(); });
    FUZZ_CHECK(lengthError == payloadError, "getUdpLength and getUdpPayload agree");
    if (!ip) FUZZ_CHECK(lengthError == kNotIp, "UDP accessors of a frame that is not IP");
    if (ip) FUZZ_CHECK(lengthError.empty() || lengthError == kNotUdp, "UDP accessors' message");
    if (ip && lengthError.empty()) {
        FUZZ_CHECK(e.getIpProtocol(true) == 17, "UDP accessors answer only for UDP");
        const uint8_t* const header = udpPayload - 8;
        FUZZ_CHECK(header == e.getTransportHeader(true), "the UDP header is the transport header");
        FUZZ_CHECK(header >= l3 && udpPayload <= l3 + l3Length, "the UDP header lies within the layer-3 bytes");
        FUZZ_CHECK(udpLength == loadBigEndian16(header + 4), "getUdpLength");
    }
    if (ip && e.getIpProtocol(true) != 17) FUZZ_CHECK(lengthError == kNotUdp, "UDP accessors of a frame that is not UDP");

    const std::string someIpError = thrownBy([&] { (void)e.getSomeIpMessages(); });
    FUZZ_CHECK(someIpError.empty() || someIpError == kNotIp || someIpError == kNotUdp || someIpError == kNotSomeIp,
               "getSomeIpMessages throws only its documented messages");
}

// The output record, written into a buffer with guard bytes: exactly the span, header and frame
// as they came (an end-of-stream record: its header and up to 8 zero bytes).
void checkSerialize(const EthernetContainer& e, const uint8_t* frame) {
    constexpr std::size_t kGuard = 16;
    const uint64_t span = e.recordSize();
    std::vector<uint8_t> out(kGuard + span + kGuard, 0x5C);
    uint8_t* const at = out.data() + kGuard;
    FUZZ_CHECK(e.serialize(at) == at + span, "serialize returns the position behind the span");
    for (std::size_t i = 0; i < kGuard; ++i) {
        FUZZ_CHECK(out[i] == 0x5C && out[kGuard + span + i] == 0x5C, "serialize writes within the span");
    }
    if (span < WEXLOR_RECORD_HEADER_SIZE) return;
    uint8_t header[WEXLOR_RECORD_HEADER_SIZE];
    e.header().writeTo(header);
    FUZZ_CHECK(std::memcmp(at, header, WEXLOR_RECORD_HEADER_SIZE) == 0, "serialize writes the header");
    const uint64_t room = span - WEXLOR_RECORD_HEADER_SIZE;
    if (e.header().isEndOfStream()) {
        for (uint64_t i = 0; i < room && i < 8; ++i) FUZZ_CHECK(at[WEXLOR_RECORD_HEADER_SIZE + i] == 0, "end-of-stream padding");
        return;
    }
    const uint64_t length = e.frameLength() < room ? e.frameLength() : room;
    FUZZ_CHECK(length == 0 || std::memcmp(at + WEXLOR_RECORD_HEADER_SIZE, frame, length) == 0, "serialize writes the frame bytes");
    for (uint64_t i = WEXLOR_RECORD_HEADER_SIZE + length; i < span; ++i) FUZZ_CHECK(at[i] == 0x5C, "the trailing span is skipped");
}

void checkCopy(EthernetContainer& source) {
    const std::unique_ptr<EthernetContainer> copy = source.clone();
    FUZZ_CHECK(copy->etherType() == source.etherType() && copy->effectiveEtherType() == source.effectiveEtherType() &&
                   copy->l3Length() == source.l3Length() && copy->frameLength() == source.frameLength() &&
                   copy->l3Start() - copy->frameData() == source.l3Start() - source.frameData() &&
                   copy->macAddresses() == source.macAddresses(),
               "a copy has its source's derived fields");
    FUZZ_CHECK(source.frameLength() == 0 || std::memcmp(copy->frameData(), source.frameData(), source.frameLength()) == 0,
               "a copy has its source's frame bytes");
    FUZZ_CHECK(!source.ownsCopy() || source.frameLength() == 0 || copy->frameData() != source.frameData(),
               "a copy of an owning container has bytes of its own");
    const uint32_t flags = copy->header().recordFlags;
    source.addRecordFlags(WEXLOR_CONTINUATION_FLAG);
    FUZZ_CHECK(copy->header().recordFlags == flags, "a copy shares no header with its source");
    checkAccessors(*copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const auto frameLength = static_cast<uint32_t>(size - 1);
    // An exact-size copy of the frame, so that any read past it is caught.
    const std::unique_ptr<uint8_t[]> frame(new uint8_t[frameLength == 0 ? 1 : frameLength]);
    if (frameLength != 0) std::memcpy(frame.get(), data + 1, frameLength);

    FrameRecordHeader header;
    header.recordType = (control & 4) != 0 ? WEXLOR_END_OF_STREAM_TYPE : 1;
    header.frameKind = (control & 1) != 0 ? 0 : WEXLOR_FRAME_KIND_WITHOUT_FCS;
    header.dataLength = frameLength;
    header.recordLength = header.isEndOfStream() ? 40 + (control >> 5) * 2u : 40 + frameLength + (control >> 5);
    header.timestamp = 0x0102030405060708ULL;
    const bool borrow = (control & 2) != 0;

    std::unique_ptr<EthernetContainer> e = header.isEndOfStream()
                                               ? EthernetContainer::createEndOfStream(header)
                                               : EthernetContainer::create(header, frame.get(), !borrow);
    if (borrow && !header.isEndOfStream()) FUZZ_CHECK(e->frameData() == frame.get(), "a borrowing container refers to the bytes");
    if (header.isEndOfStream()) {
        FUZZ_CHECK(e->etherType() == 0 && e->l3Length() == 0, "an end-of-stream record has no frame to analyse");
    } else if (frameLength >= 14) {
        FUZZ_CHECK(e->etherType() == loadBigEndian16(frame.get() + 12), "the outer EtherType");
        FUZZ_CHECK(std::memcmp(e->macAddresses().data(), frame.get(), 12) == 0, "the MAC addresses");
    }
    checkAccessors(*e);
    checkSerialize(*e, frame.get());
    checkCopy(*e);

    // The two other kinds of makeContainer, from a whole record laid out in an exact-size buffer.
    if (!header.isEndOfStream()) {
        const std::unique_ptr<uint8_t[]> record(new uint8_t[WEXLOR_RECORD_HEADER_SIZE + frameLength]);
        header.writeTo(record.get());
        if (frameLength != 0) std::memcpy(record.get() + WEXLOR_RECORD_HEADER_SIZE, frame.get(), frameLength);
        const auto base = wexlor::makeContainer(record.get(), wexlor::kBaseContainerKind, !borrow);
        FUZZ_CHECK(base != nullptr && base->payloadLength() == frameLength, "a BaseContainer holds the frame");
        std::vector<uint8_t> out(frameLength + 1, 0x5C);
        FUZZ_CHECK(base->serialize(out.data()) == out.data() + frameLength && out[frameLength] == 0x5C,
                   "BaseContainer::serialize writes the frame bytes only");
        FUZZ_CHECK(frameLength == 0 || std::memcmp(out.data(), frame.get(), frameLength) == 0, "BaseContainer bytes");
        const auto someIp = wexlor::makeContainer(record.get(), wexlor::kSomeIpContainerKind, !borrow);
        FUZZ_CHECK(someIp != nullptr && someIp->payloadLength() == frameLength, "a SOMEIPContainer holds the frame");
        const auto& prefix = static_cast<const wexlor::SOMEIPContainer&>(*someIp).someIpPrefix();
        uint8_t expected[22] = {};
        std::memcpy(expected, frame.get(), frameLength < 22 ? frameLength : 22);
        FUZZ_CHECK(std::memcmp(prefix.bytes.data(), expected, 16) == 0 &&
                       prefix.word == wexlor::loadBigEndian32(expected + 16) &&
                       prefix.shortWord == loadBigEndian16(expected + 20),
                   "the SOME/IP prefix");
        FUZZ_CHECK(wexlor::makeContainer(record.get(), 6, true) == nullptr, "an unknown kind makes no container");
    }
    return 0;
}
