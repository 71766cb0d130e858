/*
 * Appends the fields in wire order: 8 bytes of types and sizes, then two 10-byte pairs of hardware
 * and protocol address.
 */
#include "builders/arp_request.h"

namespace wexlor::builders {

Bytes arpRequest() {
    Bytes arp;
    appendBe16(arp, 1);       // Ethernet
    appendBe16(arp, 0x0800);  // IPv4
    arp.push_back(6);
    arp.push_back(4);
    appendBe16(arp, 1);  // request
    append(arp, {0x02, 0, 0, 0, 0, 0x02, 198, 51, 100, 1});
    append(arp, {0, 0, 0, 0, 0, 0, 198, 51, 100, 2});
    return arp;
}

}  // namespace wexlor::builders
