// Property: the SOME/IP parser, given any byte range, reads nothing outside it and either throws
// std::runtime_error("Container does not valid SOME/IP data") or returns every message of the
// range, exactly as the message walk defines them: back to back, each 8 + Length bytes, fields
// from the 16 header bytes (and the TP header when Message Type has bit 0x20), the payload a
// copy of the rest of the message, the walk ending where fewer than 16 bytes remain. It throws
// exactly when a message has a Protocol Version other than 1, an Interface Version other than 1
// or 2, a Length too short for its own header, or an end beyond the range.
//
// Asked through a frame (getSomeIpMessages), the answer is the parse of the UDP payload that
// the UDP Length gives, empty for a Length of 8 or less; a datagram that claims more bytes than
// the frame holds is rejected as malformed; and the only errors are the documented ones.
//
// Input: one control byte, then the bytes. Control bit 0 clear: the bytes are the range; set:
// they are an Ethernet frame (bit 1 set: with an FCS).
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/byte_order.h"
#include "frames/ethernet_container.h"
#include "frames/frame_record_header.h"
#include "frames/someip_message.h"
#include "frames/someip_parser.h"
#include "fuzz_check.h"

namespace {

using wexlor::SomeIpMessage;

const std::string kNotSomeIp = "Container does not valid SOME/IP data";

// The messages of the range by the definition above, or nothing when the range is malformed.
std::optional<std::vector<SomeIpMessage>> reference(const uint8_t* data, uint64_t size, uint64_t timestamp) {
    std::vector<SomeIpMessage> messages;
    uint64_t at = 0;
    while (size - at >= 16) {
        const uint8_t* const p = data + at;
        SomeIpMessage m;
        m.serviceId = wexlor::loadBigEndian16(p);
        m.methodId = wexlor::loadBigEndian16(p + 2);
        m.eventFlag = (m.methodId & 0x8000) != 0 ? 1 : 0;
        m.length = wexlor::loadBigEndian32(p + 4);
        m.clientId = wexlor::loadBigEndian16(p + 8);
        m.sessionId = wexlor::loadBigEndian16(p + 10);
        m.protocolVersion = p[12];
        m.interfaceVersion = p[13];
        m.messageType = p[14];
        m.returnCode = p[15];
        const bool tp = (m.messageType & 0x20) != 0;
        if (m.protocolVersion != 1 || (m.interfaceVersion != 1 && m.interfaceVersion != 2)) return std::nullopt;
        if (m.length < (tp ? 12u : 8u)) return std::nullopt;
        const uint64_t end = at + 8 + uint64_t{m.length};
        if (end > size) return std::nullopt;
        uint64_t payload = at + 16;
        if (tp) {
            const uint32_t word = wexlor::loadBigEndian32(p + 16);
            m.tpOffset = word >> 4;
            m.tpFlags = static_cast<uint8_t>(word & 0x0F);
            payload += 4;
        }
        m.payload.assign(data + payload, data + end);
        m.frameTimestamp = timestamp;
        messages.push_back(std::move(m));
        at = end;
    }
    return messages;
}

bool sameMessages(const std::vector<SomeIpMessage>& a, const std::vector<SomeIpMessage>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const SomeIpMessage& x = a[i];
        const SomeIpMessage& y = b[i];
        if (x.serviceId != y.serviceId || x.eventFlag != y.eventFlag || x.methodId != y.methodId ||
            x.length != y.length || x.clientId != y.clientId || x.sessionId != y.sessionId ||
            x.protocolVersion != y.protocolVersion || x.interfaceVersion != y.interfaceVersion ||
            x.messageType != y.messageType || x.returnCode != y.returnCode || x.tpOffset != y.tpOffset ||
            x.tpFlags != y.tpFlags || x.payload != y.payload || x.frameTimestamp != y.frameTimestamp) {
            return false;
        }
    }
    return true;
}

// The parse of the range, or its error message.
std::vector<SomeIpMessage> parse(const uint8_t* data, uint64_t size, uint64_t timestamp, std::string& error) {
    try {
        return wexlor::parseSomeIpMessages(data, size, timestamp);
    } catch (const std::runtime_error& e) {
        error = e.what();
    } catch (...) {
        FUZZ_CHECK(false, "the parser throws nothing but std::runtime_error");
    }
    return {};
}

void checkRange(const uint8_t* data, uint64_t size) {
    const uint64_t timestamp = size * 0x9E3779B97F4A7C15ULL;
    std::string error;
    const std::vector<SomeIpMessage> got = parse(data, size, timestamp, error);
    const auto expected = reference(data, size, timestamp);
    if (!expected) {
        FUZZ_CHECK(error == kNotSomeIp, "a malformed range is rejected with the SOME/IP message");
        return;
    }
    FUZZ_CHECK(error.empty(), "a well-formed range is parsed");
    FUZZ_CHECK(sameMessages(got, *expected), "the messages of the range");
}

void checkFrame(const uint8_t* data, uint64_t size, bool fcs) {
    wexlor::FrameRecordHeader header;
    header.recordType = 1;
    header.frameKind = fcs ? 0 : WEXLOR_FRAME_KIND_WITHOUT_FCS;
    header.dataLength = static_cast<uint32_t>(size);
    header.recordLength = 40 + header.dataLength;
    header.timestamp = 0x1122334455667788ULL;
    const auto frame = wexlor::EthernetContainer::create(header, data, false);

    std::string error;
    std::vector<SomeIpMessage> got;
    try {
        got = frame->getSomeIpMessages();
    } catch (const std::runtime_error& e) {
        error = e.what();
    } catch (...) {
        FUZZ_CHECK(false, "getSomeIpMessages throws nothing but std::runtime_error");
    }
    uint16_t udpLength = 0;
    const uint8_t* payload = nullptr;
    try {
        udpLength = frame->getUdpLength();
        payload = frame->getUdpPayload();
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(error == e.what(), "a frame without a UDP header is rejected as the UDP accessors reject it");
        return;
    }
    if (udpLength <= 8) {
        FUZZ_CHECK(error.empty() && got.empty(), "a UDP Length of 8 or less holds no message");
        return;
    }
    const uint8_t* const l3End = frame->l3Start() + frame->l3Length();
    const uint64_t claimed = uint64_t{udpLength} - 8;
    if (claimed > static_cast<uint64_t>(l3End - payload)) {
        FUZZ_CHECK(error == kNotSomeIp, "a datagram longer than its frame is malformed");
        return;
    }
    const auto expected = reference(payload, claimed, header.timestamp);
    if (!expected) {
        FUZZ_CHECK(error == kNotSomeIp, "malformed SOME/IP data in a frame");
        return;
    }
    FUZZ_CHECK(error.empty() && sameMessages(got, *expected), "the messages of the frame's UDP payload");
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
