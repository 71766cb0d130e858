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
    capture_ = pcap_fopen_offline_with_tstamp_precision(file_.stream(), PCAP_TSTAMP_PRECISION_NANO,
                                                        message);
    if (capture_ == nullptr) {
        throw ToolError(kExitInput, "input '" + file_.name() +
                                        "' is not a pcap or pcapng capture (" + message + ")");
    }
    file_.release();  // pcap_close closes it from now on
    const int linkType = pcap_datalink(capture_);
    if (linkType != DLT_EN10MB) {
        throw ToolError(kExitInput, "input '" + file_.name() + "' has link type " +
                                        linkTypeName(linkType) + ", not Ethernet " +
                                        linkTypeName(DLT_EN10MB));
    }
    const int snapshot = pcap_snapshot(capture_);
    snapshotLength_ = snapshot > 0 ? static_cast<uint32_t>(snapshot) : kLargestSnapshotLength;
}

CaptureReader::~CaptureReader() {
    if (capture_ != nullptr) pcap_close(capture_);
}

bool CaptureReader::appendNext(RecordBatch& batch) {
    if (damage_) return false;
    struct pcap_pkthdr* packet = nullptr;
    const u_char* bytes = nullptr;
    const int result = pcap_next_ex(capture_, &packet, &bytes);
    if (result == PCAP_ERROR_BREAK) return false;  // the end of the capture
    const std::string where = "input '" + file_.name() + "' stopped after packet " +
                              std::to_string(packetsRead_) + ": ";
    if (result != 1) {
        damage_ = where + "truncated or damaged (" + pcap_geterr(capture_) + ")";
        return false;
    }
    // A pcapng file may switch to an interface of another link type part-way.
    if (pcap_datalink(capture_) != DLT_EN10MB) {
        damage_ = where + "the next packet has link type " + linkTypeName(pcap_datalink(capture_));
        return false;
    }
    const uint64_t seconds = static_cast<uint64_t>(packet->ts.tv_sec);
    const uint64_t nanoseconds = static_cast<uint64_t>(packet->ts.tv_usec);
    if (packet->ts.tv_sec < 0 ||
        seconds > (std::numeric_limits<uint64_t>::max() - nanoseconds) / kNanosecondsPerSecond) {
        damage_ = where + "the next packet's timestamp does not fit 64-bit nanoseconds";
        return false;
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
