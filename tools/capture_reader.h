// Reading a capture through libwiretap: every file format Wireshark reads (pcap, pcapng,
// compressed captures and many more), standard input included. Each record becomes one frame
// record for the library, timestamped in nanoseconds and tagged as capture_tags.h describes;
// frames of other link types than Ethernet are given a synthetic Ethernet header
// (link_layer.h).
#pragma once

#include <cstdint>
#include <string>

#include "capture_tags.h"
#include "record_source.h"
#include "wiretap_support.h"

namespace wexlor_cli {

class CaptureReader : public RecordSource {
public:
    // framesHaveFcs: every Ethernet frame ends with its FCS. Otherwise a frame does when its
    // interface says so (pcapng if_fcslen 4). Throws ToolError (kExitInput) for a file that
    // cannot be read or is no capture.
    CaptureReader(const std::string& path, bool framesHaveFcs, FrameMetadataStore& metadata);
    ~CaptureReader() override;
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    bool appendNext(RecordBatch& batch) override;
    uint64_t bytesRead() const override;
    std::optional<uint64_t> totalBytes() const override { return size_; }

    // The open capture, for the writer: its section header, interfaces and file type.
    wtap* capture() const { return capture_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    wtap* capture_ = nullptr;
    wtap_rec rec_{};
    Buffer buffer_{};
    bool framesHaveFcs_;
    bool packetOptions_ = false;  // the file format can give packets comments and options
    FrameMetadataStore& metadata_;
    std::optional<uint64_t> size_;
    uint64_t arrivals_ = 0;
};

}  // namespace wexlor_cli
