// Reading a capture through libwiretap: every file format Wireshark reads (pcap, pcapng,
// compressed captures and many more), standard input included. Each record becomes one frame
// record for the library, timestamped in nanoseconds and tagged as capture_tags.h describes;
// frames of other link types than Ethernet are given a synthetic Ethernet header
// (link_layer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/capture_tags.h"
#include "formats/link_layer.h"
#include "formats/record_source.h"
#include "formats/wiretap_owners.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

class CaptureReader : public RecordSource {
public:
    // framesHaveFcs: every Ethernet frame ends with its FCS. Otherwise a frame does when its
    // interface says so (pcapng if_fcslen 4). Throws ToolError (kExitInput) for a file that
    // cannot be read or is no capture.
    CaptureReader(const std::string& path, bool framesHaveFcs, FrameMetadataStore& metadata);
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    bool appendNext(RecordBatch& batch) override;
    uint64_t bytesRead() const override;
    std::optional<uint64_t> totalBytes() const override { return size_; }

    // The open capture, for the writer: its section header, interfaces and file type.
    wtap* capture() const { return input_->get(); }
    const std::string& name() const { return name_; }

private:
    // The record's time in nanoseconds, or nothing (damage_ set) when it cannot be stated so.
    std::optional<uint64_t> timestampOf(const wtap_rec& rec);
    // The library record's header for a record read, framed as `framing` says, with its
    // captured length.
    WexlorRecordHeader encodeHeader(const WiretapRecord& record, const LinkFraming& framing,
                                    uint32_t length, uint64_t timestamp, uint64_t arrival) const;
    // Keeps what the frame's header cannot carry, under its arrival number.
    void keepMetadata(const LinkFraming& framing);
    bool stop(const std::string& why);
    // Reads the first record ahead; throws ToolError (kExitInput) for an input that holds none
    // and is no capture.
    void readFirst();
    // How the record just read into `record` is framed for the library, and its bytes.
    static LinkFraming framingOf(WiretapRecord& record, uint32_t& length);

    std::string name_;
    std::unique_ptr<WiretapReader> input_;
    WiretapRecord record_;
    bool peeked_ = false;  // record_ holds the first record, read ahead
    bool framesHaveFcs_;
    bool packetOptions_ = false;  // the file format can give packets comments and options
    FrameMetadataStore& metadata_;
    std::optional<uint64_t> size_;
    uint64_t arrivals_ = 0;
};

}  // namespace wexlor_cli
