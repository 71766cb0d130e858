#include "formats/capture_reader.h"

#include <cstring>
#include <limits>

#include "common/record_fields.h"
#include "common/tool_error.h"
#include "formats/capture_signature.h"
#include "formats/input_file.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

// A record stream given as a capture: its first record header is consistent, and it does not
// begin as a capture file does.
bool looksLikeRecordStream(const std::string& path) {
    if (path == "-") return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t bytes[WEXLOR_RECORD_HEADER_SIZE];
    const bool complete = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    std::fclose(file);
    if (!complete || startsLikeCapture(bytes)) return false;
    const WexlorRecordHeader header = WexlorRecord_ReadHeader(bytes);
    const uint64_t span = WexlorRecord_Span(&header);
    return span >= WEXLOR_RECORD_HEADER_SIZE && span <= (16u << 20) &&
           (WexlorRecord_IsEndOfStream(&header) ||
            header.dataLength <= span - WEXLOR_RECORD_HEADER_SIZE);
}

// The frame the library sees: the captured bytes, or a synthetic Ethernet header and the bytes
// after the link header it replaces.
void writeFrame(uint8_t* frame, const LinkFraming& framing, const uint8_t* bytes, uint32_t length) {
    if (framing.wrap == LinkWrap::kNone) {
        std::memcpy(frame, bytes, length);
    } else {
        writeSyntheticHeader(frame, framing.etherType);
        std::memcpy(frame + kSyntheticHeaderSize, bytes + framing.linkHeaderSize,
                    length - framing.linkHeaderSize);
    }
}

}  // namespace

CaptureReader::CaptureReader(const std::string& path, bool framesHaveFcs,
                             FrameMetadataStore& metadata)
    : name_(path == "-" ? "standard input" : path),
      framesHaveFcs_(framesHaveFcs),
      metadata_(metadata) {
    size_ = checkCaptureInput(path);
    input_ = std::make_unique<WiretapReader>(path);
    if (!input_->opened()) {
        // A record stream may look damaged to a reader of some format; a file that begins as
        // a capture does (a pcap of a link type libwiretap does not know, say) is none.
        const bool unknownFormat = input_->openError() == WTAP_ERR_FILE_UNKNOWN_FORMAT;
        std::string message =
            unknownFormat
                ? "input '" + name_ + "' is not a capture file of a format Wireshark reads"
                : "cannot read input '" + name_ + "': " + input_->error();
        if (size_ && looksLikeRecordStream(path)) {
            message += "; it looks like a record stream: add --input-format records";
        }
        throw ToolError(kExitInput, message);
    }
    readFirst();
    // Most formats (pcap among them) have no packet options; their frames need no look.
    const int type = wtap_file_type_subtype(capture());
    for (const guint option : {OPT_COMMENT, OPT_PKT_FLAGS, OPT_PKT_HASH, OPT_PKT_VERDICT}) {
        if (wtap_file_type_subtype_supports_option(type, WTAP_BLOCK_PACKET, option) !=
            OPTION_NOT_SUPPORTED) {
            packetOptions_ = true;
        }
    }
}

uint64_t CaptureReader::bytesRead() const {
    const gint64 read = wtap_read_so_far(capture());
    return read > 0 ? static_cast<uint64_t>(read) : 0;
}

bool CaptureReader::stop(const std::string& why) {
    damage_ =
        "input '" + name_ + "' stopped after packet " + std::to_string(arrivals_) + ": " + why;
    return false;
}

[[gnu::always_inline]] inline std::optional<uint64_t> CaptureReader::timestampOf(
    const wtap_rec& rec) {
    // A record without a time of its own keeps its place after the record before it.
    if ((rec.presence_flags & WTAP_HAS_TS) == 0) return lastTimestamp_;
    if (rec.ts.secs < 0 || rec.ts.nsecs < 0) {
        stop("the next packet's timestamp lies before 1970");
        return std::nullopt;
    }
    const uint64_t seconds = static_cast<uint64_t>(rec.ts.secs);
    const uint64_t nanoseconds = static_cast<uint64_t>(rec.ts.nsecs);
    // Only seconds near the largest that fit need the exact (dividing) test.
    constexpr uint64_t kLargestSeconds =
        std::numeric_limits<uint64_t>::max() / kNanosecondsPerSecond;
    if (seconds >= kLargestSeconds &&
        seconds > (std::numeric_limits<uint64_t>::max() - nanoseconds) / kNanosecondsPerSecond) {
        stop("the next packet's timestamp does not fit 64-bit nanoseconds");
        return std::nullopt;
    }
    return seconds * kNanosecondsPerSecond + nanoseconds;
}

[[gnu::always_inline]] inline WexlorRecordHeader CaptureReader::encodeHeader(
    const WiretapRecord& record, const LinkFraming& framing, uint32_t length, uint64_t timestamp,
    uint64_t arrival) const {
    const wtap_rec& rec = record.rec;
    const bool isPacket = rec.rec_type == REC_TYPE_PACKET;
    const wtap_packet_header& packet = rec.rec_header.packet_header;
    LinkTag tag;
    tag.encap = isPacket ? packet.pkt_encap : WTAP_ENCAP_UNKNOWN;
    tag.wrap = framing.wrap;
    tag.capturedShort = isPacket && packet.caplen < packet.len;
    // Plain Ethernet frames without options, the common case, need no entry of their own.
    tag.hasMetadata = framing.wrap != LinkWrap::kNone || !isPacket ||
                      (packetOptions_ && blockHasOptions(rec.block));
    const uint32_t frameLength = framing.wrap == LinkWrap::kNone
                                     ? length
                                     : length - framing.linkHeaderSize + kSyntheticHeaderSize;
    bool withFcs = false;
    if (isPacket && tag.encap == WTAP_ENCAP_ETHERNET && framing.wrap == LinkWrap::kNone) {
        withFcs = framesHaveFcs_ || packet.pseudo_header.eth.fcs_len == 4;
    }
    WexlorRecordHeader header{};
    setInterface(header, isPacket && (rec.presence_flags & WTAP_HAS_INTERFACE_ID) != 0
                             ? packet.interface_id
                             : 0);
    header.recordLength =
        static_cast<uint32_t>(WEXLOR_RECORD_HEADER_SIZE - WEXLOR_RECORD_LENGTH_OFFSET) +
        frameLength;
    header.recordType = 0;
    setLinkTag(header, encodeLinkTag(tag));
    header.timestamp = timestamp;
    setArrival(header, arrival);
    header.frameKind = withFcs ? 0u : uint32_t{WEXLOR_FRAME_KIND_WITHOUT_FCS};
    header.dataLength = frameLength;
    setWireLength(header, isPacket ? packet.len : frameLength - kSyntheticHeaderSize);
    return header;
}

void CaptureReader::keepMetadata(const LinkFraming& framing) {
    const wtap_rec& rec = record_.rec;
    FrameMetadata entry;
    entry.recType = rec.rec_type;
    entry.presenceFlags = rec.presence_flags;
    entry.sectionNumber = rec.section_number;
    entry.tsprec = rec.tsprec;
    entry.header = rec.rec_header;
    if (rec.block != nullptr) entry.block = wtap_block_ref(rec.block);
    const uint8_t* bytes = record_.data();
    entry.linkHeader.assign(bytes, bytes + framing.linkHeaderSize);
    metadata_.put(arrivals_, std::move(entry));
}

void CaptureReader::readFirst() {
    // The first record is read before the output is made, so that an input that holds no
    // capture leaves an existing output alone. An empty pipe opens as a capture of some format
    // without a header; a few formats take any text for a file of a kind (a media file) whose
    // records no capture can hold.
    peeked_ = input_->read(record_);
    if (!peeked_ && input_->readError() == 0 && bytesRead() == 0) {
        throw ToolError(kExitInput, "input '" + name_ + "' is empty, not a capture");
    }
    const int encap = wtap_file_encap(capture());
    if (encap != WTAP_ENCAP_PER_PACKET &&
        !wtap_dump_can_write_encap(wtap_pcapng_file_type_subtype(), encap)) {
        throw ToolError(kExitInput,
                        "input '" + name_ + "' is not a capture: libwiretap reads it as " +
                            wtap_file_type_subtype_description(wtap_file_type_subtype(capture())) +
                            " (" + wtap_encap_description(encap) +
                            "), which no capture file can hold");
    }
    if (!peeked_ && input_->readError() != 0) {
        stop("truncated or damaged (" + input_->error() + ")");
    }
}

bool CaptureReader::appendNext(RecordBatch& batch) {
    if (damage_) return false;
    if (peeked_) {
        peeked_ = false;
    } else if (!input_->read(record_)) {
        if (input_->readError() == 0) return false;  // the end of the capture
        return stop("truncated or damaged (" + input_->error() + ")");
    }
    uint32_t length = 0;
    const LinkFraming framing = framingOf(record_, length);
    const std::optional<uint64_t> timestamp = timestampOf(record_.rec);
    if (!timestamp) return false;
    noteTimestamp(*timestamp);
    const WexlorRecordHeader header = encodeHeader(record_, framing, length, *timestamp, arrivals_);
    uint8_t* record = batch.extend(WexlorRecord_Span(&header));
    WexlorRecord_WriteHeader(record, &header);
    writeFrame(record + WEXLOR_RECORD_HEADER_SIZE, framing, record_.data(), length);
    if (tagHasMetadata(linkTagOf(header))) keepMetadata(framing);
    ++arrivals_;
    return true;
}

[[gnu::always_inline]] inline LinkFraming CaptureReader::framingOf(WiretapRecord& record,
                                                                   uint32_t& length) {
    const wtap_rec& rec = record.rec;
    const bool isPacket = rec.rec_type == REC_TYPE_PACKET;
    const wtap_packet_header& packet = rec.rec_header.packet_header;
    length = isPacket ? packet.caplen : recordDataLength(rec);
    const int encap = isPacket ? packet.pkt_encap : WTAP_ENCAP_UNKNOWN;
    return isPacket && encap == WTAP_ENCAP_ETHERNET
               ? LinkFraming{}
               : frameFor(isPacket, encap, record.data(), length);
}

}  // namespace wexlor_cli
