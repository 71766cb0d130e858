/*
 * Gathers the library's records into units and sends each unit to the first output or to the file
 * of late units. take() walks one retrieval and hands its records to arrive(), which extends the
 * open unit_ or has closeUnit() finish it, where order_ decides whether the unit is late. unit_
 * outlives a retrieval, so its bytes lie partly in the current buffer and partly in a copy.
 * finish() has to come last: it closes the unit still open, ends the first output and merges the
 * late units, if there are some, into a second one.
 */
#include "order/output_plan.h"

#include "common/record_fields.h"
#include "common/tool_error.h"
#include "order/output_merge.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

// An explicit format wins, then annotate, since classic pcap has no place for a comment on a
// packet. Otherwise the input decides: per-packet encapsulation means mixed link types, and a
// classic pcap header names one for the whole file.
OutputFormat resolveFormat(const OutputSettings& options, const CaptureReader* capture) {
    if (options.format != OutputFormat::kAuto) return options.format;
    if (options.annotate) return OutputFormat::kPcapng;
    if (capture == nullptr) return OutputFormat::kPcap;
    wtap* const input = capture->capture();
    return wtap_file_type_subtype(input) == wtap_pcapng_file_type_subtype() ||
                   wtap_file_encap(input) == WTAP_ENCAP_PER_PACKET
               ? OutputFormat::kPcapng
               : OutputFormat::kPcap;
}

CaptureWriterSettings firstPassSettings(const OutputSettings& options, OutputFormat format) {
    CaptureWriterSettings settings;
    settings.format =
        format == OutputFormat::kPcapng ? CaptureFormat::kPcapng : CaptureFormat::kPcap;
    settings.restamp = options.restamp;
    settings.annotate = options.annotate;
    return settings;
}

}  // namespace

// Members are initialised in the order the header declares them, so format_, interfaces_ and
// target_ exist before writer_ is built from them. Moving a declaration there can break this.
OutputPlan::OutputPlan(const OutputSettings& options, CaptureReader* capture,
                       FrameMetadataStore& metadata, RunCounts& counts)
    : options_(options),
      capture_(capture),
      metadata_(metadata),
      format_(resolveFormat(options, capture)),
      counts_(counts),
      interfaces_(capture != nullptr ? std::make_unique<InputInterfaces>(capture->capture())
                                     : nullptr),
      target_(options.path),
      writer_(format_, target_, interfaces_.get(), metadata, firstPassSettings(options, format_),
              counts),
      index_(target_.isDirect() ? nullptr : std::make_unique<UnitIndex>(options.path)),
      order_(counts) {
    counts_.unreleasedWritten = !options.dropIncomplete;
    counts_.latePlaced = !target_.isDirect();
}

void OutputPlan::count(const WexlorRecordHeader& header) {
    const uint32_t verdict = verdictOf(header);
    ++counts_.verdicts[verdictIndex(verdict)];
    if (verdict == WEXLOR_VERDICT_RELEASED || verdict == WEXLOR_VERDICT_NO_SOMEIP) return;
    if (capture_ != nullptr && decodeLinkTag(linkTagOf(header)).capturedShort) {
        ++counts_.heldCapturedShort;
    }
}

void OutputPlan::forget(const WexlorRecordHeader& header) {
    if (capture_ == nullptr) {
        metadata_.takeReserved24(arrivalOf(header));
    } else if (tagHasMetadata(linkTagOf(header))) {
        metadata_.erase(arrivalOf(header));
    }
}

bool OutputPlan::take(const uint8_t* records, uint64_t size) {
    WexlorRecordIterator walk;
    WexlorRecord_Begin(&walk, records, size);
    const uint8_t* record = nullptr;
    WexlorRecordHeader header;
    int step = WEXLOR_RECORDS_END;
    bool ended = false;
    while ((step = WexlorRecord_Next(&walk, &record, &header)) == WEXLOR_RECORDS_NEXT) {
        if (WexlorRecord_IsEndOfStream(&header)) {
            ended = true;
            break;
        }
        arrive(record, header, WexlorRecord_Span(&header));
    }
    // After an end-of-stream record step still holds WEXLOR_RECORDS_NEXT, so ended is tested too,
    // or a proper end would be taken for an error.
    if (!ended && step != WEXLOR_RECORDS_END) {
        throw ToolError(kExitLibrary, "Wexlor_GetFrames wrote a record at byte " +
                                          std::to_string(walk.offset) +
                                          " that does not fit its output");
    }
    // The unit may go on in the next retrieval, whose buffer is this one: what it holds of it
    // is copied aside (a group's pieces, at most).
    if (unit_.open && unit_.start != nullptr) {
        // Appended, not assigned, as a group may span three or more retrievals. Clearing start
        // makes the next piece set it to the new buffer.
        unit_.carried.insert(unit_.carried.end(), unit_.start, unit_.start + unit_.bytes);
        unit_.start = nullptr;
        unit_.bytes = 0;
    }
    return ended;
}

void OutputPlan::arrive(const uint8_t* record, const WexlorRecordHeader& header, uint64_t span) {
    count(header);
    const bool continues = continuesGroup(header);
    if (!continues) {
        closeUnit();
        // The unit before is already closed, so returning here leaves unit_ closed, and a
        // continuing record right after a dropped one ends in the error below.
        if (options_.dropIncomplete && verdictOf(header) != WEXLOR_VERDICT_RELEASED) {
            forget(header);
            return;
        }
        unit_.open = true;
        unit_.released = verdictOf(header) == WEXLOR_VERDICT_RELEASED;
        unit_.key = {header.timestamp, arrivalOf(header)};
        unit_.frames = 0;
        unit_.first = header;
    } else if (!unit_.open) {
        // The library gives a group's pieces back to back behind its first: this cannot be.
        throw ToolError(kExitLibrary, "Wexlor_GetFrames gave out a continuing piece alone");
    }
    ++unit_.frames;
    // The timestamp stays that of the first record while the arrival grows to the largest: pieces
    // numbered 5, 9 and 7 give 9.
    if (arrivalOf(header) > unit_.key.arrival) unit_.key.arrival = arrivalOf(header);
    if (target_.isDirect()) {
        // A pipe gets every record as it comes out.
        writer_.sink().write(record, header);
        // start stays null and bytes 0, so take() copies nothing aside and closeUnit() has just
        // the counting left to do.
        return;
    }
    if (unit_.start == nullptr) unit_.start = record;
    unit_.bytes += span;
}

template <typename Each>
void OutputPlan::eachRecord(const Unit& unit, Each&& each) const {
    // Carried bytes come from earlier retrievals, so they go first. With two pieces carried and a
    // third in the current buffer, each is called three times, in order of arrival.
    for (const auto& [bytes, size] :
         {std::pair<const uint8_t*, uint64_t>{unit.carried.data(), unit.carried.size()},
          std::pair<const uint8_t*, uint64_t>{unit.start, unit.bytes}}) {
        if (size == 0) continue;
        WexlorRecordIterator walk;
        WexlorRecord_Begin(&walk, bytes, size);
        const uint8_t* record = nullptr;
        WexlorRecordHeader header;
        while (WexlorRecord_Next(&walk, &record, &header) == WEXLOR_RECORDS_NEXT) {
            each(record, header);
        }
    }
}

void OutputPlan::closeUnit() {
    if (!unit_.open) return;
    unit_.open = false;
    if (unit_.frames > 1 && unit_.released) {
        ++counts_.groupsCollated;
        counts_.framesInGroups += unit_.frames;
    }
    const bool late = order_.place(unit_.key, unit_.frames, unit_.released);
    if (!target_.isDirect()) {
        if (late) {
            writeLate(unit_);
        } else {
            // The position has to be read before the write, while it is still the offset of the
            // unit's first record.
            index_->append({unit_.key, writer_.sink().position()});
            // A lone record that was the last of its retrieval has been moved to carried and start
            // is null, so it must take the other branch.
            if (unit_.frames == 1 && unit_.carried.empty()) {
                writer_.sink().write(unit_.start, unit_.first);  // most units: one record
            } else {
                eachRecord(unit_, [&](const uint8_t* record, const WexlorRecordHeader& header) {
                    writer_.sink().write(record, header);
                });
            }
        }
    }
    unit_.carried.clear();
    unit_.start = nullptr;
    unit_.bytes = 0;
}

void OutputPlan::writeLate(const Unit& unit) {
    // The file of late units is made first because the writer is built on it; the sink is handed
    // back once the writer exists.
    if (!late_) {
        late_ = std::make_unique<LateUnits>(options_.path);
        CaptureWriterSettings settings = firstPassSettings(options_, format_);
        settings.restamp = false;  // the second pass restamps the merged order
        settings.withoutSecrets = true;
        lateWriter_ = std::make_unique<Writer>(format_, late_->file(), interfaces_.get(), metadata_,
                                               settings, counts_);
        late_->setSink(lateWriter_->sink());
    }
    eachRecord(unit, [&](const uint8_t* record, const WexlorRecordHeader& header) {
        late_->add(unit.key, record, header);
    });
}

void OutputPlan::afterBatch() {
    if (target_.isDirect()) writer_.flush();
}

void OutputPlan::closeFirst() {
    // Read before the end-of-stream record is written, so that copyMerged() is told where the
    // frames stop, not where the file does.
    framesEnd_ = writer_.sink().position();
    // A record stream ends with an end-of-stream record, as the library's own output does.
    uint8_t end[WEXLOR_END_OF_STREAM_OUTPUT_SIZE];
    WexlorRecord_WriteEndOfStream(end);
    writer_.sink().write(end, WexlorRecord_ReadHeader(end));
    writer_.close(warnings_);
}

void OutputPlan::finish() {
    closeUnit();
    closeFirst();
    if (!late_) {
        target_.commit();
        return;
    }
    // target_ stays uncommitted on this path: the second pass reads it, and its own file takes the
    // output's name. The late writer is closed before late_->finish(), so that what it wrote is in
    // the file by then.
    lateWriter_->close(warnings_);
    late_->finish();
    secondPass();
}

void OutputPlan::secondPass() {
    OutputFile second(options_.path);
    CaptureWriter* const first = writer_.capture();
    if (first != nullptr && (options_.restamp || first->interfacesInBetween())) {
        // The merged order restamped, or interfaces described between frames: every record is
        // read back and written again, the interfaces first.
        CaptureWriterSettings settings = firstPassSettings(options_, format_);
        settings.allInterfacesFirst = true;
        settings.annotate = false;  // the comments are in the records read back
        // The records go through a writer again with the same counts, so the first pass's tally is
        // dropped rather than added to.
        counts_.framesOut = 0;
        Writer merged(format_, second, interfaces_.get(), metadata_, settings, counts_);
        rewriteMerged(target_.writtenPath(), *index_, *late_, *merged.capture());
        merged.close(warnings_);
    } else {
        copyMerged(target_.writtenPath(), framesEnd_, *index_, *late_, second);
    }
    second.commit();
}

}  // namespace wexlor_cli
