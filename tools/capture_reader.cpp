/*
 * Reads a capture through Wireshark's wiretap library and rewrites each entry as one record
 * appended to a batch. The constructor probes the input, opens it and finds out whether its format
 * can carry packet options. Each appendNext call then reads one entry, checks its time, works out
 * the link framing and writes header and frame bytes. What the record cannot hold goes to the
 * metadata store under the arrival number that is also written into the header. A false result
 * means the end of the capture, or damage when damage_ is set.
 */
#include "capture_reader.h"

#include <cstring>
#include <limits>

#include "input_file.h"
#include "link_layer.h"
#include "record_format.h"
#include "tool_error.h"

namespace wexlor_cli {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

// A record stream given as a capture: its first record header is consistent.
bool looksLikeRecordStream(const std::string& path) {
    // Standard input cannot be reopened by path to look at its first bytes.
    if (path == "-") return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t bytes[WEXLOR_RECORD_HEADER_SIZE];
    const bool complete = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    std::fclose(file);
    if (!complete) return false;
    const WexlorRecordHeader header = decodeRecordHeader(bytes);
    const uint64_t span = recordSpan(header);
    // The lower bound on span comes first so that the subtraction cannot wrap. A span above 16 MiB
    // is taken as a sign of other data. End-of-stream records are excused from the dataLength
    // comparison.
    return span >= WEXLOR_RECORD_HEADER_SIZE && span <= (16u << 20) &&
           (isEndOfStream(header) || header.dataLength <= span - WEXLOR_RECORD_HEADER_SIZE);
}

}  // namespace

CaptureReader::CaptureReader(const std::string& path, bool framesHaveFcs,
                             FrameMetadataStore& metadata)
    : name_(path == "-" ? "standard input" : path),
      framesHaveFcs_(framesHaveFcs),
      metadata_(metadata) {
    {
        // Missing, unreadable, a directory, empty, a terminal: said in the tool's own words.
        const InputFile probe(path);
        size_ = probe.size();
        // An input whose size is not known passes here and is left for wiretap to judge.
        if (size_ && *size_ == 0) {
            throw ToolError(kExitInput, "input '" + name_ + "' is empty, not a capture");
        }
    }
    initialiseWiretap();
    int err = 0;
    gchar* errInfo = nullptr;
    capture_ = wtap_open_offline(path.c_str(), WTAP_TYPE_AUTO, &err, &errInfo, FALSE);
    if (capture_ == nullptr) {
        std::string message;
        if (err == WTAP_ERR_FILE_UNKNOWN_FORMAT) {
            // Freed here because this branch puts its own text in place of wiretap's; the other
            // branch hands errInfo to wiretapMessage.
            g_free(errInfo);
            message = "input '" + name_ + "' is not a capture file of a format Wireshark reads";
        } else {
            message = "cannot read input '" + name_ + "': " + wiretapMessage(err, errInfo);
        }
        if (looksLikeRecordStream(path)) {
            message += "; it looks like a record stream: add --input-format records";
        }
        throw ToolError(kExitInput, message);
    }
    // Set up only after the open has succeeded: when a constructor throws, the destructor does not
    // run, and nothing would clean these up.
    wtap_rec_init(&rec_);
    ws_buffer_init(&buffer_, 65536);
    // Most formats (pcap among them) have no packet options; their frames need no look.
    const int type = wtap_file_type_subtype(capture_);
    // One supported option is enough. The answer is kept so that appendNext can skip
    // blockHasOptions for formats without any.
    for (const guint option : {OPT_COMMENT, OPT_PKT_FLAGS, OPT_PKT_HASH, OPT_PKT_VERDICT}) {
        if (wtap_file_type_subtype_supports_option(type, WTAP_BLOCK_PACKET, option) !=
            OPTION_NOT_SUPPORTED) {
            packetOptions_ = true;
        }
    }
}

CaptureReader::~CaptureReader() {
    wtap_rec_cleanup(&rec_);
    ws_buffer_free(&buffer_);
    if (capture_ != nullptr) wtap_close(capture_);
}

uint64_t CaptureReader::bytesRead() const {
    const gint64 read = wtap_read_so_far(capture_);
    // A negative position counts as 0, as the cast would turn it into a huge number.
    return read > 0 ? static_cast<uint64_t>(read) : 0;
}

// Each path that returns false does so before batch.extend, so no partly written record is left in
// the batch.
bool CaptureReader::appendNext(RecordBatch& batch) {
    // Damage is final: later calls return false without reading on.
    if (damage_) return false;
    wtap_rec_reset(&rec_);
    int err = 0;
    gchar* errInfo = nullptr;
    gint64 offset = 0;
    // Records the reason and gives the false to return. arrivals_ has not been raised for the
    // failing entry, so it names the last one delivered.
    auto stop = [this](const std::string& why) {
        damage_ =
            "input '" + name_ + "' stopped after packet " + std::to_string(arrivals_) + ": " + why;
        return false;
    };
    if (!wtap_read(capture_, &rec_, &buffer_, &err, &errInfo, &offset)) {
        if (err == 0) return false;  // the end of the capture
        return stop("truncated or damaged (" + wiretapMessage(err, errInfo) + ")");
    }
    const bool isPacket = rec_.rec_type == REC_TYPE_PACKET;
    const wtap_packet_header& packet = rec_.rec_header.packet_header;
    const uint32_t length = isPacket ? packet.caplen : recordDataLength(rec_);
    // Fetched after wtap_read, which may move the buffer's storage as it grows.
    const uint8_t* bytes = ws_buffer_start_ptr(&buffer_);

    // A record without a time of its own keeps its place after the record before it.
    uint64_t timestamp = lastTimestamp_;
    if ((rec_.presence_flags & WTAP_HAS_TS) != 0) {
        // Must precede the casts below, which would turn negative values into huge unsigned ones.
        if (rec_.ts.secs < 0 || rec_.ts.nsecs < 0) {
            return stop("the next packet's timestamp lies before 1970");
        }
        const uint64_t seconds = static_cast<uint64_t>(rec_.ts.secs);
        const uint64_t nanoseconds = static_cast<uint64_t>(rec_.ts.nsecs);
        // Divides instead of multiplying, so the test itself cannot overflow. 18446744073 seconds
        // still fit with 709551615 nanoseconds, but with one more the limit drops to 18446744072.
        if (seconds >
            (std::numeric_limits<uint64_t>::max() - nanoseconds) / kNanosecondsPerSecond) {
            return stop("the next packet's timestamp does not fit 64-bit nanoseconds");
        }
        timestamp = seconds * kNanosecondsPerSecond + nanoseconds;
    }
    noteTimestamp(timestamp);

    const int encap = isPacket ? packet.pkt_encap : WTAP_ENCAP_UNKNOWN;
    const LinkFraming framing = isPacket && encap == WTAP_ENCAP_ETHERNET
                                    ? LinkFraming{}
                                    : frameFor(isPacket, encap, bytes, length);
    LinkTag tag;
    tag.encap = encap;
    tag.wrap = framing.wrap;
    tag.capturedShort = isPacket && packet.caplen < packet.len;
    // Plain Ethernet frames without options, the common case, need no entry of their own.
    tag.hasMetadata = framing.wrap != LinkWrap::kNone || !isPacket ||
                      (packetOptions_ && blockHasOptions(rec_.block));

    // A wrapped frame trades its link header for the synthetic one: 100 bytes with a 16-byte link
    // header become 84 plus kSyntheticHeaderSize. linkHeaderSize must not exceed length, or the
    // unsigned subtraction here and in the copy below would wrap.
    const uint32_t frameLength = framing.wrap == LinkWrap::kNone
                                     ? length
                                     : length - framing.linkHeaderSize + kSyntheticHeaderSize;
    bool withFcs = false;
    if (isPacket && encap == WTAP_ENCAP_ETHERNET) {
        // The eth member of the pseudo-header union has meaning only for Ethernet encapsulation,
        // hence the enclosing test. Either the caller's setting or a 4-byte FCS reported for this
        // packet is enough.
        withFcs = framesHaveFcs_ || packet.pseudo_header.eth.fcs_len == 4;
    }

    WexlorRecordHeader header{};
    header.reserved0 =
        isPacket && (rec_.presence_flags & WTAP_HAS_INTERFACE_ID) != 0 ? packet.interface_id : 0;
    // Counts from the length field's own offset to the end of the frame, leaving out the header
    // bytes in front of that field.
    header.recordLength =
        static_cast<uint32_t>(WEXLOR_RECORD_HEADER_SIZE - WEXLOR_RECORD_LENGTH_OFFSET) +
        frameLength;
    header.recordType = 0;
    header.reserved12 = encodeLinkTag(tag);
    header.timestamp = timestamp;
    // The same number is the key in metadata_.put below, which ties the record to its entry.
    header.reserved24 = arrivals_;
    header.frameKind = withFcs ? 0u : uint32_t{WEXLOR_FRAME_KIND_WITHOUT_FCS};
    header.dataLength = frameLength;
    // Keeps the length on the wire: a 1514-byte packet captured to 96 bytes has dataLength 96 and
    // 1514 here, if its frame is not wrapped.
    header.reserved44 = isPacket ? packet.len : length;
    uint8_t* record = batch.extend(recordSpan(header));
    encodeRecordHeader(header, record);
    uint8_t* frame = record + WEXLOR_RECORD_HEADER_SIZE;
    if (framing.wrap == LinkWrap::kNone) {
        std::memcpy(frame, bytes, length);
    } else {
        writeSyntheticHeader(frame, framing.etherType);
        std::memcpy(frame + kSyntheticHeaderSize, bytes + framing.linkHeaderSize,
                    length - framing.linkHeaderSize);
    }

    if (tag.hasMetadata) {
        FrameMetadata entry;
        entry.recType = rec_.rec_type;
        entry.presenceFlags = rec_.presence_flags;
        entry.sectionNumber = rec_.section_number;
        entry.tsprec = rec_.tsprec;
        entry.header = rec_.rec_header;
        // Takes a reference of its own, because wtap_rec_reset in the next call drops the one held
        // by rec_.
        if (rec_.block != nullptr) entry.block = wtap_block_ref(rec_.block);
        // Saves the link header bytes that a wrapped frame loses in the record.
        entry.linkHeader.assign(bytes, bytes + framing.linkHeaderSize);
        metadata_.put(arrivals_, std::move(entry));
    }
    // Raised last, so that the header, the metadata key and any stop message of this call use the
    // same number.
    ++arrivals_;
    return true;
}

}  // namespace wexlor_cli
