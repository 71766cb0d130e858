/*
 * Turns the library's records back into capture records and writes them through a libwiretap
 * dumper. Construction opens the dumper and adds the interfaces known by then. After that write()
 * fills the one reused rec_ from the record's header and its metadata entry, settles the time and
 * passes it to dump(), which writeAsRead() uses as well. dump() separates records that the format
 * cannot hold, which are counted and skipped, from errors that end the run. The units of the file
 * or of each interface decide how restamped times are rounded. finish() comes last, because it
 * gives up the dumper that the other calls need.
 */
#include "formats/capture_writer.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/record_fields.h"
#include "common/tool_error.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
// A record stream states no snapshot length; the largest that capture tools commonly accept.
constexpr int kRecordStreamSnapshotLength = 262144;

// pcap keeps microseconds when the input has nothing finer, nanoseconds otherwise.
int fileTypeFor(CaptureFormat format, wtap* input) {
    if (format == CaptureFormat::kPcapng) return wtap_pcapng_file_type_subtype();
    const int precision = input != nullptr ? wtap_file_tsprec(input) : WTAP_TSPREC_NSEC;
    // libwiretap's values for a precision that is unknown or differs per packet are negative, so
    // they fail the lower bound and get nanosecond pcap, which loses nothing down to a nanosecond.
    return precision >= WTAP_TSPREC_SEC && precision <= WTAP_TSPREC_USEC
               ? wtap_pcap_file_type_subtype()
               : wtap_pcap_nsec_file_type_subtype();
}

// The one interface of records that come from a record stream: Ethernet, nanoseconds.
wtap_block_t ethernetInterface() {
    // The caller owns the one reference to the new block and has to drop it once the interface has
    // been added.
    wtap_block_t interface = wtap_block_create(WTAP_BLOCK_IF_ID_AND_INFO);
    auto* mandatory =
        static_cast<wtapng_if_descr_mandatory_t*>(wtap_block_get_mandatory_data(interface));
    mandatory->wtap_encap = WTAP_ENCAP_ETHERNET;
    mandatory->time_units_per_second = kNanosecondsPerSecond;
    mandatory->tsprecision = WTAP_TSPREC_NSEC;
    mandatory->snap_len = kRecordStreamSnapshotLength;
    // The option states the resolution as a power of ten, 10^-9 seconds, and has to agree with the
    // units per second and the precision set above.
    wtap_block_add_uint8_option(interface, OPT_IDB_TSRESOL, 9);
    return interface;
}

// The units per second in which a file type states the time of its records (pcap), or 0 when
// each interface states its own (pcapng).
uint64_t fileUnitsPerSecond(int fileType) {
    if (fileType == wtap_pcap_file_type_subtype()) return 1000000;
    if (fileType == wtap_pcap_nsec_file_type_subtype()) return kNanosecondsPerSecond;
    return 0;
}

}  // namespace

// Whole seconds and the remainder are converted apart, because the full time multiplied by the
// units would overflow 64 bits. The remainder is below 10^9, so with up to 10^9 units per second
// its product stays below 10^18. At 1024 units per second, 1,500,000,000 ns gives 1024 + 512 =
// 1536 units.
uint64_t TimeResolution::toUnits(uint64_t nanoseconds) const {
    // As libwiretap converts a time into an interface's units: the fraction rounded down.
    return nanoseconds / kNanosecondsPerSecond * unitsPerSecond +
           nanoseconds % kNanosecondsPerSecond * unitsPerSecond / kNanosecondsPerSecond;
}

uint64_t TimeResolution::seen(uint64_t units) const {
    // As a reader converts the units back: the fraction rounded down.
    return units / unitsPerSecond * kNanosecondsPerSecond +
           units % unitsPerSecond * kNanosecondsPerSecond / unitsPerSecond;
}

// At 1024 units per second, unit 1 lasts 976,562.5 ns. seen() gives 976,562, but handing that to
// libwiretap would yield 999,999,488 / 10^9, rounded down to unit 0. Rounded up, 976,563 gives
// 1,000,000,512 / 10^9, which is unit 1 again.
uint64_t TimeResolution::toWrite(uint64_t units) const {
    // The fraction rounded up, so that the conversion into units gives `units` again.
    const uint64_t fraction = units % unitsPerSecond * kNanosecondsPerSecond;
    return units / unitsPerSecond * kNanosecondsPerSecond + fraction / unitsPerSecond +
           (fraction % unitsPerSecond != 0 ? 1 : 0);
}

CaptureWriter::CaptureWriter(OutputFile& output, InputInterfaces* interfaces,
                             FrameMetadataStore& metadata, const CaptureWriterSettings& settings,
                             RunCounts& counts)
    : output_(output),
      interfaces_(interfaces),
      input_(interfaces != nullptr ? interfaces->input() : nullptr),
      metadata_(metadata),
      settings_(settings),
      counts_(counts) {
    // Has to come before open(), which asks libwiretap for the numbers of its registered file
    // types.
    initialiseWiretap();
    open();
}

void CaptureWriter::open() {
    if (input_ != nullptr) {
        // The parameters are made without interface descriptions, since addInterface() hands those
        // to the open dumper one by one.
        wtap_dump_params_init_no_idbs(&params_, input_);
        if (settings_.withoutSecrets) params_.dsbs_growing = nullptr;
    } else {
        params_.encap = WTAP_ENCAP_ETHERNET;
        params_.snaplen = kRecordStreamSnapshotLength;
        params_.tsprec = WTAP_TSPREC_NSEC;
    }
    const bool pcap = settings_.format == CaptureFormat::kPcap;
    // Refused before a dumper exists when the input already states several link types. A link type
    // that turns out to differ only at a later frame is caught in dump().
    if (pcap && params_.encap == WTAP_ENCAP_PER_PACKET) {
        throw ToolError(kExitOutput,
                        "cannot write output '" + output_.name() +
                            "' as pcap: it holds one link type and the input has several "
                            "(write pcapng: --output-format pcapng)");
    }
    if (pcap && input_ != nullptr && wtap_file_get_num_shbs(input_) > 0 &&
        wtap_block_count_option(wtap_file_get_shb(input_, 0), OPT_COMMENT) > 0) {
        warnings_.push_back(
            "pcap output keeps no capture comments; the input's were left out "
            "(write pcapng to keep them)");
    }
    int err = 0;
    gchar* errInfo = nullptr;
    // Closing the dumper also closes the descriptor it was given, so it gets a duplicate and
    // output_ keeps its own.
    const int descriptor = output_.duplicateDescriptor();
    const int fileType = fileTypeFor(settings_.format, input_);
    fileUnitsPerSecond_ = fileUnitsPerSecond(fileType);
    dumper_.reset(
        wtap_dump_fdopen(descriptor, fileType, WTAP_UNCOMPRESSED, &params_, &err, &errInfo));
    if (!dumper_) {
        close(descriptor);
        const std::string message = wiretapMessage(err, errInfo);
        if (err == EPIPE) throw BrokenPipe();
        throw ToolError(kExitOutput, "cannot write output '" + output_.name() + "': " + message);
    }
    addInputInterfaces();
}

void CaptureWriter::addInputInterfaces() {
    // A record stream has no interface to describe, so pcapng output gets one made here, which
    // becomes interface 0, the number prepare() sets for such records. pcap output needs none.
    if (input_ == nullptr) {
        if (settings_.format == CaptureFormat::kPcapng) {
            wtap_block_t interface = ethernetInterface();
            addInterface(interface);
            wtap_block_unref(interface);
        }
    } else if (settings_.allInterfacesFirst) {
        wtapng_iface_descriptions_t* all = wtap_file_get_idb_info(input_);
        for (guint i = 0; i < all->interface_data->len; ++i) {
            addInterface(g_array_index(all->interface_data, wtap_block_t, i));
        }
        g_free(all);  // the interfaces themselves belong to the input
    } else {
        addInterfaces();
    }
}

void CaptureWriter::addInterface(wtap_block_t interface) {
    ++interfacesAdded_;
    // Also set when finish() adds an interface that was described after the last frame, not just
    // for one between two frames.
    if (recordsDumped_ != 0) interfacesInBetween_ = true;
    const auto* mandatory =
        static_cast<const wtapng_if_descr_mandatory_t*>(wtap_block_get_mandatory_data(interface));
    // The position in this list is the interface's number, so an entry is added for pcap output
    // too. Zero units count as microseconds, the resolution pcapng assumes when none is stated.
    interfaceUnitsPerSecond_.push_back(
        mandatory->time_units_per_second != 0 ? mandatory->time_units_per_second : 1000000);
    if (settings_.format == CaptureFormat::kPcap) {
        // Tested for exactly 2, so that a third or later interface does not repeat the warning.
        if (interfacesAdded_ == 2) {
            warnings_.push_back(
                "pcap output holds one interface: the frames of the input's "
                "interfaces were written as one, without their names and "
                "descriptions (write pcapng to keep them)");
        }
        return;
    }
    int err = 0;
    gchar* errInfo = nullptr;
    if (!wtap_dump_add_idb(dumper_.get(), interface, &err, &errInfo)) {
        throw ToolError(kExitOutput, "cannot write output '" + output_.name() +
                                         "': " + wiretapMessage(err, errInfo));
    }
}

void CaptureWriter::addInterfaces() {
    // Interfaces that the input described since the last frame was written; a frame never
    // comes out before the interface it was captured on was read.
    if (interfaces_ == nullptr || settings_.allInterfacesFirst) return;
    // The list is shared by the run's writers, while interfacesAdded_ is this writer's own place
    // in it. With 2 added and 4 seen, entries 2 and 3 are written, and addInterface() advances the
    // count each time.
    const std::vector<wtap_block_t>& seen = interfaces_->seen();
    while (interfacesAdded_ < seen.size()) addInterface(seen[interfacesAdded_]);
}

uint64_t CaptureWriter::position() const {
    const gint64 dumped = wtap_get_bytes_dumped(dumper_.get());
    return dumped > 0 ? static_cast<uint64_t>(dumped) : 0;
}

TimeResolution CaptureWriter::resolutionOf(const wtap_rec& rec) const {
    if (fileUnitsPerSecond_ != 0) return {fileUnitsPerSecond_};
    // rec_header is a union, so the interface number may be read only from a packet. Other
    // records, and packets whose interface is not listed, are taken in nanoseconds.
    if (rec.rec_type != REC_TYPE_PACKET) return {kNanosecondsPerSecond};
    const guint interface = rec.rec_header.packet_header.interface_id;
    return {interface < interfaceUnitsPerSecond_.size() ? interfaceUnitsPerSecond_[interface]
                                                        : kNanosecondsPerSecond};
}

uint64_t CaptureWriter::restamped(uint64_t timestamp, const wtap_rec& rec) {
    if (!settings_.restamp) return timestamp;
    // Compared as the output states the times, so that a frame raised to the time of the one
    // before it is not written behind it by the rounding of its own interface's units.
    const TimeResolution resolution = resolutionOf(rec);
    uint64_t units = resolution.toUnits(timestamp);
    // Example in microseconds: the last time was 5,000,000,123 ns and this frame has
    // 5,000,000,050. It would be seen as 5,000,000,000, which is too early. The last time also
    // rounds down to unit 5,000,000, so one unit is added and 5,000,001,000 is written. Equal
    // times are allowed and stay as they are.
    if (resolution.seen(units) < lastTimestamp_) {
        ++counts_.restamped;
        units = resolution.toUnits(lastTimestamp_);
        if (resolution.seen(units) < lastTimestamp_) ++units;
        timestamp = resolution.toWrite(units);
    }
    // Keeps the time as a reader will see it, not as it was handed over, so the next comparison
    // uses what the output really states.
    lastTimestamp_ = resolution.seen(units);
    return timestamp;
}

// Returns the metadata entry so that write() can erase it after the dump. rec_ is reused, so every
// field set here must be set for each record, or the values of the one before would show through.
// The block is only borrowed from the entry, which keeps the reference.
[[gnu::always_inline]] inline const FrameMetadata* CaptureWriter::prepare(
    const WexlorRecordHeader& header, const uint8_t*& data, uint32_t& length) {
    wtap_packet_header& packet = rec_.rec_header.packet_header;
    rec_.rec_type = REC_TYPE_PACKET;
    rec_.presence_flags = WTAP_HAS_TS | WTAP_HAS_CAP_LEN | WTAP_HAS_INTERFACE_ID;
    rec_.section_number = 0;
    rec_.tsprec = WTAP_TSPREC_NSEC;
    rec_.block = nullptr;
    packet.pkt_encap = WTAP_ENCAP_ETHERNET;
    packet.interface_id = 0;
    packet.pseudo_header.eth.fcs_len = header.frameKind == WEXLOR_FRAME_KIND_WITHOUT_FCS ? 0 : 4;
    packet.len = length;
    packet.caplen = length;
    // Records from a record stream carry no link tag of this tool, so their fields must not be
    // decoded as one.
    if (input_ == nullptr) return nullptr;
    const LinkTag tag = decodeLinkTag(linkTagOf(header));
    const FrameMetadata* metadata = tag.hasMetadata ? metadata_.find(arrivalOf(header)) : nullptr;
    if (metadata != nullptr) {
        rec_.rec_type = metadata->recType;
        rec_.presence_flags = metadata->presenceFlags;
        rec_.section_number = metadata->sectionNumber;
        rec_.tsprec = metadata->tsprec;
        rec_.rec_header = metadata->header;
        rec_.block = metadata->block;
    } else {
        packet.pkt_encap = tag.encap;
        packet.interface_id = interfaceOf(header);
    }
    // A wrapped frame of 98 bytes loses the 14 synthetic ones and leaves 84. If a 16-byte cooked
    // header had been replaced, it is put back in front, giving 100. scratch_ is a member because
    // data points into it until the dump is done.
    if (tag.wrap != LinkWrap::kNone && length >= kSyntheticHeaderSize) {
        data += kSyntheticHeaderSize;
        length -= kSyntheticHeaderSize;
        if (tag.wrap == LinkWrap::kHeaderReplaced && metadata != nullptr) {
            scratch_.assign(metadata->linkHeader.begin(), metadata->linkHeader.end());
            scratch_.insert(scratch_.end(), data, data + length);
            data = scratch_.data();
            length = static_cast<uint32_t>(scratch_.size());
        }
    }
    // Lengths are set last, after the header was taken off and the entry's header copied in.
    // Records that are no packets keep the header from their entry, since writing packet fields
    // would overwrite other members of the union.
    if (rec_.rec_type == REC_TYPE_PACKET) {
        packet.caplen = length;
        packet.len = wireLengthOf(header);
    }
    return metadata;
}

[[gnu::always_inline]] inline void CaptureWriter::setTime(uint64_t timestamp) {
    // pcap stores seconds in 32 bits, so 4,294,967,295 s is the last that fits. A later time ends
    // the run instead of wrapping round to an early one.
    if (settings_.format == CaptureFormat::kPcap &&
        timestamp / kNanosecondsPerSecond > std::numeric_limits<uint32_t>::max()) {
        throw ToolError(kExitOutput, "cannot write output '" + output_.name() + "': timestamp " +
                                         std::to_string(timestamp) +
                                         " ns lies beyond what a pcap file can state");
    }
    rec_.ts.secs = static_cast<time_t>(timestamp / kNanosecondsPerSecond);
    rec_.ts.nsecs = static_cast<int>(timestamp % kNanosecondsPerSecond);
}

bool CaptureWriter::write(const uint8_t* record, const WexlorRecordHeader& header) {
    // The end marker holds no frame and counts as handled, so nothing is written for it.
    if (WexlorRecord_IsEndOfStream(&header)) return true;
    // A frame on an interface not yet written needs its description first.
    if (interfaceOf(header) >= interfacesAdded_) addInterfaces();
    const uint8_t* data = record + WEXLOR_RECORD_HEADER_SIZE;
    uint32_t length = header.dataLength;
    const FrameMetadata* metadata = prepare(header, data, length);
    // Needs rec_ as prepare() left it, because the record type and interface number choose the
    // resolution used for restamping.
    setTime(restamped(header.timestamp, rec_));
    // Checked before the verdict comment is added, so that only options which came with the frame
    // count as dropped.
    if (settings_.format == CaptureFormat::kPcap && blockHasOptions(rec_.block)) {
        ++counts_.optionsNotKept;
        if (!optionsDroppedSaid_) {
            optionsDroppedSaid_ = true;
            warnings_.push_back(
                "pcap output keeps no packet comments or other packet options; "
                "they were left out (write pcapng to keep them)");
        }
    }
    // The comment goes on a copy, since rec_.block belongs to the metadata entry. The copy's
    // reference is dropped after the dump.
    wtap_block_t annotated = nullptr;
    if (settings_.annotate && verdictOf(header) != WEXLOR_VERDICT_RELEASED &&
        rec_.rec_type == REC_TYPE_PACKET) {
        // The frame's own options, and a comment that says why it is no piece of a group.
        annotated = rec_.block != nullptr ? wtap_block_make_copy(rec_.block)
                                          : wtap_block_create(WTAP_BLOCK_PACKET);
        const std::string comment = "wexlor: " + verdictComment(verdictOf(header));
        wtap_block_add_string_option(annotated, OPT_COMMENT, comment.c_str(), comment.size());
        rec_.block = annotated;
    }
    const bool written = dump(rec_, data);
    // Clears the borrowed pointer before the entry goes, as erasing it releases the block. The
    // entry is erased whether the record was written or left out.
    rec_.block = nullptr;
    if (annotated != nullptr) wtap_block_unref(annotated);
    if (metadata != nullptr) metadata_.erase(arrivalOf(header));
    return written;
}

void CaptureWriter::writeAsRead(const wtap_rec& rec, const uint8_t* data) {
    // Records without a time, or with one before 1970 that would turn into a huge unsigned number,
    // are written unchanged and leave lastTimestamp_ alone.
    if (!settings_.restamp || (rec.presence_flags & WTAP_HAS_TS) == 0 || rec.ts.secs < 0) {
        static_cast<void>(dump(rec, data));
        return;
    }
    // Frames merged in between may have raised the time that the next one must not fall behind.
    const uint64_t read = static_cast<uint64_t>(rec.ts.secs) * kNanosecondsPerSecond +
                          static_cast<uint64_t>(rec.ts.nsecs);
    wtap_rec stamped = rec;
    const uint64_t timestamp = restamped(read, rec);
    stamped.ts.secs = static_cast<time_t>(timestamp / kNanosecondsPerSecond);
    stamped.ts.nsecs = static_cast<int>(timestamp % kNanosecondsPerSecond);
    static_cast<void>(dump(stamped, data));
}

void CaptureWriter::leaveOut(const std::string& why) {
    // Only the record that finds the count at zero gives its reason. Later ones are counted
    // without a message, even if their reason differs.
    if (counts_.notWritable++ == 0) {
        warnings_.push_back(
            "records that " +
            std::string(settings_.format == CaptureFormat::kPcap ? "pcap" : "pcapng") +
            " cannot hold were left out (" + why + ")");
    }
}

// True means written and false means left out, after which the run goes on. Every other failure
// throws.
bool CaptureWriter::dump(const wtap_rec& rec, const uint8_t* data) {
    if (rec.rec_type == REC_TYPE_CUSTOM_BLOCK) {
        // libwiretap writes a pcapng custom block again without its data, whether or not it
        // may be copied: it is left out rather than written other than it came.
        leaveOut("libwiretap cannot write custom blocks again as they were");
        return false;
    }
    int err = 0;
    gchar* errInfo = nullptr;
    if (wtap_dump(dumper_.get(), &rec, data, &err, &errInfo)) {
        ++counts_.framesOut;
        ++recordsDumped_;
        return true;
    }
    if (err == EPIPE) {
        g_free(errInfo);
        throw BrokenPipe();
    }
    if (err == WTAP_ERR_UNWRITABLE_REC_TYPE || err == WTAP_ERR_UNWRITABLE_ENCAP ||
        err == WTAP_ERR_UNWRITABLE_REC_DATA) {
        // A record of a kind (or a link type) that this file format cannot hold.
        leaveOut(wiretapMessage(err, errInfo));
        return false;
    }
    if (err == WTAP_ERR_ENCAP_PER_PACKET_UNSUPPORTED) {
        g_free(errInfo);
        throw ToolError(kExitOutput,
                        "cannot write output '" + output_.name() +
                            "' as pcap: it holds one link type and the input has several "
                            "(write pcapng: --output-format pcapng)");
    }
    throw ToolError(kExitOutput, "cannot write output '" + output_.name() +
                                     "': " + wiretapMessage(err, errInfo));
}

void CaptureWriter::flush() {
    int err = 0;
    // The flush call returns an error number but no text, hence the null.
    if (!wtap_dump_flush(dumper_.get(), &err)) fail(err, nullptr);
}

void CaptureWriter::fail(int err, gchar* errInfo) {
    if (err == EPIPE) {
        g_free(errInfo);
        throw BrokenPipe();
    }
    throw ToolError(kExitOutput, "cannot write output '" + output_.name() +
                                     "': " + wiretapMessage(err, errInfo));
}

void CaptureWriter::finish() {
    addInterfaces();  // interfaces that no frame was captured on are kept too
    int err = 0;
    gchar* errInfo = nullptr;
    // Closing frees the dumper even when it fails, so the owner lets go of it first, or it would
    // be closed a second time. Buffered data may be written only now, so a full disk or a closed
    // pipe can still show up here.
    if (!wtap_dump_close(dumper_.release(), nullptr, &err, &errInfo)) {
        if (err == EPIPE) {
            g_free(errInfo);
            throw BrokenPipe();
        }
        throw ToolError(kExitOutput, "cannot write output '" + output_.name() +
                                         "': " + wiretapMessage(err, errInfo));
    }
}

}  // namespace wexlor_cli
