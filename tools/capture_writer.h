// Writing records as a pcap file with nanosecond timestamps and Ethernet link type: one packet
// per frame record, its frame bytes exactly as they are in the record.
#pragma once

#include <cstdint>

#include "output_file.h"
#include "record_sink.h"

namespace wexlor_cli {

class CaptureWriter : public RecordSink {
public:
    // wireLengthInReserved44: the records carry each frame's length on the wire in reserved44
    // (as the capture reader makes them); otherwise the captured length is stated as it.
    CaptureWriter(OutputFile& output, uint32_t snapshotLength, bool wireLengthInReserved44);

    void write(const uint8_t* record, const WexlorRecordHeader& header) override;

private:
    OutputFile& output_;
    bool wireLengthInReserved44_;
};

}  // namespace wexlor_cli
