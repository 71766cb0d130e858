// Reading a pcap or pcapng capture with Ethernet link type through libpcap, at nanosecond
// precision, and turning each packet into one frame record.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <memory>
#include <string>

#include "input_file.h"
#include "record_source.h"

namespace wexlor_cli {

class CaptureReader : public RecordSource {
public:
    // frameKind is written into every record: kFrameKindWithoutFcs, or 0 when the frames end
    // with their FCS. Throws ToolError (kExitInput) for a file that is no capture or whose link
    // type is not Ethernet.
    CaptureReader(const std::string& path, uint32_t frameKind);

    bool appendNext(RecordBatch& batch) override;
    uint64_t bytesRead() const override { return file_.position(); }
    std::optional<uint64_t> totalBytes() const override { return file_.size(); }
    uint32_t snapshotLength() const override { return snapshotLength_; }
    bool carriesWireLength() const override { return true; }

private:
    InputFile file_;
    struct CaptureCloser {
        void operator()(pcap_t* capture) const { pcap_close(capture); }
    };
    std::unique_ptr<pcap_t, CaptureCloser> capture_;
    uint32_t frameKind_;
    uint32_t snapshotLength_ = 0;
    uint64_t packetsRead_ = 0;
};

}  // namespace wexlor_cli
