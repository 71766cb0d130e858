// Property: the SOME/IP message walk of the views (walkSomeIpMessages over readSomeIpHeader),
// given any byte range, reads nothing outside it and visits exactly the messages of the range as
// the walk defines them: back to back, each 8 + Length bytes, fields from the 16 header bytes
// (and the TP header when Message Type has bit 0x20), the walk ending where fewer than 16 bytes
// remain. It fails exactly at the first message with a Protocol Version other than 1, an
// Interface Version other than 1 or 2, a Length too short for its own header, or an end beyond
// the range, having visited the messages before it.
//
// Asked through a frame (readSomeIpContent), the answer follows the UDP payload that the UDP
// Length gives: no UDP header, no message (a Length of 8 or less, or no whole message),
// malformed (a datagram that claims more bytes than the frame holds, or a malformed message), or
// the first message of a well-formed payload.
//
// Input: one control byte, then the bytes. Control bit 0 clear: the bytes are the range; set:
// they are an Ethernet frame (bit 1 set: with an FCS).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "frames/byte_order.h"
#include "frames/frame_layout.h"
#include "frames/ip_view.h"
#include "frames/someip_header.h"
#include "frames/someip_view.h"
#include "fuzz_check.h"

namespace {

using wexlor::SomeIpHeader;

struct Message {
    uint64_t offset = 0;  // from the range's start
    SomeIpHeader header;
};

struct Walk {
    std::vector<Message> messages;  // the well-formed messages, up to a malformed one
    bool wellFormed = true;
};

// The messages of the range by the definition above.
Walk reference(const uint8_t* data, uint64_t size) {
    Walk walk;
    uint64_t at = 0;
    while (size - at >= 16) {
        const uint8_t* const p = data + at;
        SomeIpHeader m;
        m.serviceId = wexlor::loadBigEndian16(p);
        m.methodId = wexlor::loadBigEndian16(p + 2);
        m.length = wexlor::loadBigEndian32(p + 4);
        m.clientId = wexlor::loadBigEndian16(p + 8);
        m.sessionId = wexlor::loadBigEndian16(p + 10);
        m.protocolVersion = p[12];
        m.interfaceVersion = p[13];
        m.messageType = p[14];
        m.returnCode = p[15];
        const bool tp = (m.messageType & 0x20) != 0;
        const uint64_t end = at + 8 + uint64_t{m.length};
        if (m.protocolVersion != 1 || (m.interfaceVersion != 1 && m.interfaceVersion != 2) ||
            m.length < (tp ? 12u : 8u) || end > size) {
            walk.wellFormed = false;
            return walk;
        }
        m.payloadOffset = 16;
        if (tp) {
            const uint32_t word = wexlor::loadBigEndian32(p + 16);
            m.tpOffset = word >> 4;
            m.tpFlags = static_cast<uint8_t>(word & 0x0F);
            m.payloadOffset = 20;
        }
        walk.messages.push_back({at, m});
        at = end;
    }
    return walk;
}

bool sameHeader(const SomeIpHeader& x, const SomeIpHeader& y) {
    return x.serviceId == y.serviceId && x.methodId == y.methodId && x.length == y.length &&
           x.clientId == y.clientId && x.sessionId == y.sessionId &&
           x.protocolVersion == y.protocolVersion && x.interfaceVersion == y.interfaceVersion &&
           x.messageType == y.messageType && x.returnCode == y.returnCode &&
           x.tpOffset == y.tpOffset && x.tpFlags == y.tpFlags && x.payloadOffset == y.payloadOffset;
}

void checkRange(const uint8_t* data, uint64_t size) {
    Walk got;
    got.wellFormed = wexlor::walkSomeIpMessages(
        data, size, [&](const uint8_t* message, const SomeIpHeader& header) {
            got.messages.push_back({static_cast<uint64_t>(message - data), header});
        });
    const Walk want = reference(data, size);
    FUZZ_CHECK(got.wellFormed == want.wellFormed, "the walk fails exactly at a malformed message");
    FUZZ_CHECK(got.messages.size() == want.messages.size(), "the messages visited");
    for (std::size_t i = 0; i < want.messages.size(); ++i) {
        FUZZ_CHECK(got.messages[i].offset == want.messages[i].offset, "where a message starts");
        FUZZ_CHECK(sameHeader(got.messages[i].header, want.messages[i].header), "a message's header");
    }
}

void checkFrame(const uint8_t* data, uint64_t size, bool fcs) {
    const auto length = static_cast<uint32_t>(size);
    const wexlor::IpView ip(data, length, fcs, wexlor::locateLayer3(data, length, fcs, false));
    SomeIpHeader first;
    uint64_t udpOffset = 0;
    const wexlor::SomeIpContent got = wexlor::readSomeIpContent(ip, &first, &udpOffset);

    using Content = wexlor::SomeIpContent;
    const uint64_t udp = ip.udpHeaderOffset();
    if (udp == 0) {
        FUZZ_CHECK(got == Content::kNoUdp, "a frame without a UDP header");
        return;
    }
    const uint16_t udpLength = wexlor::loadBigEndian16(ip.l3() + udp + 4);
    if (udpLength <= 8) {
        FUZZ_CHECK(got == Content::kNoMessage, "a UDP Length of 8 or less holds no message");
        return;
    }
    const uint64_t claimed = uint64_t{udpLength} - 8;
    if (claimed > ip.l3Length() - udp - 8) {
        FUZZ_CHECK(got == Content::kMalformed, "a datagram longer than its frame is malformed");
        return;
    }
    const Walk want = reference(ip.l3() + udp + 8, claimed);
    if (!want.wellFormed) {
        FUZZ_CHECK(got == Content::kMalformed, "malformed SOME/IP data in a frame");
    } else if (want.messages.empty()) {
        FUZZ_CHECK(got == Content::kNoMessage, "a payload too short for a message");
    } else {
        FUZZ_CHECK(got == Content::kMessages && udpOffset == udp &&
                       sameHeader(first, want.messages.front().header),
                   "the first message of the frame's UDP payload");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    // An exact-size copy, so that any read past the range or the frame is caught.
    const uint64_t length = size - 1;
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(bytes.get(), data + 1, length);
    if ((control & 1) == 0) {
        checkRange(bytes.get(), length);
    } else {
        checkFrame(bytes.get(), length, (control & 2) != 0);
    }
    return 0;
}
