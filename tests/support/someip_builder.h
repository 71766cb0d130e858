// Building SOME/IP messages and SOME/IP-TP segments, and the IP frame records that carry them,
// for tests. The builders themselves are in tests/builders.
#pragma once

#include "builders/someip_message.h"
#include "builders/someip_records.h"
#include "builders/someip_tp_segments.h"
#include "support/ip_frame_builder.h"
#include "support/record_builder.h"

namespace wexlor::test {

using builders::SomeIpSpec;

using builders::someIpIpv6Record;
using builders::someIpMessage;
using builders::someIpRecord;
using builders::tpSegment;
using builders::tpSegments;

}  // namespace wexlor::test
