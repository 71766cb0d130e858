// SOME/IP-TP segments: the pieces of one SOME/IP message, as the messages that carry them.
#pragma once

#include <cstdint>
#include <vector>

#include "builders/bytes.h"
#include "builders/someip_message.h"

namespace wexlor::builders {

// A SOME/IP-TP segment (Message Type 0x22) of the default message at byteOffset (a multiple of
// 16) with `payload`; `more` sets the more-segments flag.
SomeIpSpec tpSegment(uint32_t byteOffset, bool more, Bytes payload);

// The segments of one message whose payload is messagePayload, each carrying segmentSize bytes
// (a multiple of 16) except the last, in offset order; base gives the common header fields.
// An empty payload gives one empty segment.
std::vector<SomeIpSpec> tpSegments(const Bytes& messagePayload, uint32_t segmentSize,
                                   const SomeIpSpec& base = tpSegment(0, false, {}));

}  // namespace wexlor::builders
