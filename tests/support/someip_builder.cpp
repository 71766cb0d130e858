#include "support/someip_builder.h"

namespace wexlor::test {
namespace {

void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}

}  // namespace

Bytes someIpMessage(const SomeIpSpec& spec) {
    const bool tp = (spec.messageType & 0x20) != 0;
    const uint32_t length = spec.length.value_or(
        static_cast<uint32_t>(8 + (tp ? 4 : 0) + spec.payload.size()));
    Bytes out;
    put16(out, spec.serviceId);
    put16(out, spec.methodId);
    put32(out, length);
    put16(out, spec.clientId);
    put16(out, spec.sessionId);
    out.push_back(spec.protocolVersion);
    out.push_back(spec.interfaceVersion);
    out.push_back(spec.messageType);
    out.push_back(spec.returnCode);
    if (tp) put32(out, (spec.tpOffsetUnits << 4) | (spec.tpFlags & 0x0F));
    append(out, spec.payload);
    return out;
}

SomeIpSpec tpSegment(uint32_t byteOffset, bool more, Bytes payload) {
    SomeIpSpec spec;
    spec.messageType = 0x22;
    spec.tpOffsetUnits = byteOffset / 16;
    spec.tpFlags = more ? 1 : 0;
    spec.payload = std::move(payload);
    return spec;
}

Bytes countingBytes(uint32_t n, uint8_t first) {
    Bytes out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

}  // namespace wexlor::test
