/*
 * Serialises one message in wire order, deriving Length unless the spec overrides it.
 */
#include "builders/someip_message.h"

namespace wexlor::builders {

Bytes someIpMessage(const SomeIpSpec& fields) {
    const bool tp = (fields.messageType & 0x20) != 0;
    // Length counts what follows the Length field: 8 header bytes, the TP header and the payload.
    // A 16-byte payload gives 24, or 28 with TP.
    const uint32_t length =
        fields.length.value_or(static_cast<uint32_t>(8 + (tp ? 4 : 0) + fields.payload.size()));
    Bytes out;
    out.reserve(16 + (tp ? 4 : 0) + fields.payload.size());
    appendBe16(out, fields.serviceId);
    appendBe16(out, fields.methodId);
    appendBe32(out, length);
    appendBe16(out, fields.clientId);
    appendBe16(out, fields.sessionId);
    out.push_back(fields.protocolVersion);
    out.push_back(fields.interfaceVersion);
    out.push_back(fields.messageType);
    out.push_back(fields.returnCode);
    // Offset units 2 with flags 1 give 0x21.
    if (tp) appendBe32(out, (fields.tpOffsetUnits << 4) | (fields.tpFlags & 0x0F));
    append(out, fields.payload);
    return out;
}

}  // namespace wexlor::builders
