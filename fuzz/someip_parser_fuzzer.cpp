// Property: the SOME/IP message walk of the views (walkSomeIpMessages over readSomeIpHeader),
// given any byte range, reads nothing outside it and visits exactly the messages of the range as
// the harness's own reading of it (frame_oracle.h) finds them: back to back, each 8 + Length bytes,
// fields from the 16 header bytes (and the TP header when Message Type has bit 0x20), the walk
// ending where fewer than 16 bytes remain. It fails exactly at the first message with a Protocol
// Version other than 1, an Interface Version other than 1 or 2, a Length too short for its own
// header, or an end beyond the range, having visited the messages before it.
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
#include <utility>
#include <vector>

#include "frame_oracle.h"
#include "frames/frame_layout.h"
#include "frames/ip_view.h"
#include "frames/someip_header.h"
#include "frames/someip_view.h"
#include "fuzz_check.h"

namespace {

namespace oracle = wexlor::fuzz::oracle;
using wexlor::SomeIpHeader;

// The header the view should read for a message the oracle decoded.
bool sameHeader(const SomeIpHeader& got, const oracle::Message& want) {
    const wexlor::builders::SomeIpSpec& f = want.fields;
    return got.serviceId == f.serviceId && got.methodId == f.methodId &&
           got.length == want.length && got.clientId == f.clientId &&
           got.sessionId == f.sessionId && got.protocolVersion == f.protocolVersion &&
           got.interfaceVersion == f.interfaceVersion && got.messageType == f.messageType &&
           got.returnCode == f.returnCode && got.isTpSegment() == want.tp &&
           got.tpOffset == f.tpOffsetUnits && got.tpFlags == f.tpFlags &&
           got.payloadOffset == (want.tp ? 20u : 16u);
}

void checkRange(const uint8_t* data, uint64_t size) {
    std::vector<std::pair<uint64_t, SomeIpHeader>> got;
    const bool wellFormed = wexlor::walkSomeIpMessages(
        data, size, [&](const uint8_t* message, const SomeIpHeader& header) {
            got.emplace_back(static_cast<uint64_t>(message - data), header);
        });
    const oracle::Messages want = oracle::someIpMessagesOf(data, size);
    FUZZ_CHECK(wellFormed == want.wellFormed, "the walk fails exactly at a malformed message");
    FUZZ_CHECK(got.size() == want.list.size(), "the messages visited");
    for (std::size_t i = 0; i < want.list.size(); ++i) {
        FUZZ_CHECK(got[i].first == want.list[i].offset, "where a message starts");
        FUZZ_CHECK(sameHeader(got[i].second, want.list[i]), "a message's header");
    }
}

void checkFrame(const uint8_t* data, uint64_t size, bool fcs) {
    const auto length = static_cast<uint32_t>(size);
    const wexlor::IpView ip(data, length, fcs, wexlor::locateLayer3(data, length, fcs, false));
    SomeIpHeader first;
    uint64_t udpOffset = 0;
    const wexlor::SomeIpContent got = wexlor::readSomeIpContent(ip, &first, &udpOffset);

    oracle::Udp udp;
    oracle::Message message;
    const oracle::SomeIpContent want =
        oracle::someIpContentOf(oracle::layer3Of(data, length, fcs), &udp, &message);
    using Content = wexlor::SomeIpContent;
    const Content expected = want == oracle::SomeIpContent::kNoUdp       ? Content::kNoUdp
                             : want == oracle::SomeIpContent::kNoMessage ? Content::kNoMessage
                             : want == oracle::SomeIpContent::kMalformed ? Content::kMalformed
                                                                         : Content::kMessages;
    FUZZ_CHECK(got == expected, "what the UDP payload holds");
    if (want == oracle::SomeIpContent::kMessages) {
        FUZZ_CHECK(udpOffset == udp.offset && sameHeader(first, message),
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
