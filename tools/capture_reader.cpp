#include "capture_reader.h"

#include <cstring>
#include <limits>

#include "record_format.h"
#include "tool_error.h"

namespace wexlor_cli {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
// Used when a capture states no snapshot length.
constexpr uint32_t kLargestSnapshotLength = 262144;

std::string linkTypeName(int linkType) {
    const char* name = pcap_datalink_val_to_name(linkType);
    return (name != nullptr ? std::string(name) : std::string("unknown")) + " (" +
           std::to_string(linkType) + ")";
}

}  // namespace

CaptureReader::CaptureReader(const std::string& path, uint32_t frameKind)
    : file_(path), frameKind_(frameKind) {
    if (file_.size() && *file_.size() == 0) {
        throw ToolError(kExitInput, "input '" + file_.name() + "' is empty, not a capture");
    }
    char message[PCAP_ERRBUF_SIZE] = {};
    capture_.reset(pcap_fopen_offline_with_tstamp_precision(
        file_.stream(), PCAP_TSTAMP_PRECISION_NANO, message));
    if (capture_ == nullptr) {
        throw ToolError(kExitInput, "input '" + file_.name() +
                                        "' is not a pcap or pcapng capture (" + message + ")");
    }
    file_.release();  // pcap_close closes it from now on
    const int linkType = pcap_datalink(capture_.get());
    if (linkType != DLT_EN10MB) {
        throw ToolError(kExitInput, "input '" + file_.name() + "' has link type " +
                                        linkTypeName(linkType) + ", not Ethernet " +
                                        linkTypeName(DLT_EN10MB));
    }
    const int snapshot = pcap_snapshot(capture_.get());
    snapshotLength_ = snapshot > 0 ? static_cast<uint32_t>(snapshot) : kLargestSnapshotLength;
}

bool CaptureReader::appendNext(RecordBatch& batch) {
    if (damage_) return false;
    struct pcap_pkthdr* packet = nullptr;
    const u_char* bytes = nullptr;
    const int result = pcap_next_ex(capture_.get(), &packet, &bytes);
    if (result == PCAP_ERROR_BREAK) return false;  // the end of the capture
    auto stop = [this](const std::string& why) {
        damage_ = "input '" + file_.name() + "' stopped after packet " +
                  std::to_string(packetsRead_) + ": " + why;
        return false;
    };
    if (result != 1) {
        return stop(std::string("truncated or damaged (") + pcap_geterr(capture_.get()) + ")");
    }
    // A pcapng file may switch to an interface of another link type part-way.
    const int linkType = pcap_datalink(capture_.get());
    if (linkType != DLT_EN10MB) {
        return stop("the next packet has link type " + linkTypeName(linkType));
    }
    const uint64_t seconds = static_cast<uint64_t>(packet->ts.tv_sec);
    const uint64_t nanoseconds = static_cast<uint64_t>(packet->ts.tv_usec);
    if (packet->ts.tv_sec < 0) return stop("the next packet's timestamp lies before 1970");
    if (seconds > (std::numeric_limits<uint64_t>::max() - nanoseconds) / kNanosecondsPerSecond) {
        return stop("the next packet's timestamp does not fit 64-bit nanoseconds");
    }

    WexlorRecordHeader header{};
    header.recordLength = static_cast<uint32_t>(kRecordHeaderSize - kRecordLengthOffset) +
                          packet->caplen;
    header.recordType = 0;
    header.timestamp = seconds * kNanosecondsPerSecond + nanoseconds;
    header.frameKind = frameKind_;
    header.dataLength = packet->caplen;
    // The original length on the wire travels in a field the library carries through, so that
    // the pcap written from the output states it as the input did.
    header.reserved44 = packet->len;
    uint8_t* record = batch.extend(recordSpan(header));
    encodeRecordHeader(header, record);
    std::memcpy(record + kRecordHeaderSize, bytes, packet->caplen);
    ++packetsRead_;
    return true;
}

}  // namespace wexlor_cli
