// Writing records as a pcap or pcapng file through libwiretap, each frame exactly as it was
// captured: the synthetic Ethernet header of another link type is taken off again, and the
// frame's interface, comments and other options come back from its FrameMetadata entry. pcapng
// output keeps the input's section header, every interface (name, description, link type,
// timestamp resolution), name resolution and decryption secrets blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_counts.h"
#include "formats/capture_tags.h"
#include "formats/output_file.h"
#include "formats/record_sink.h"
#include "formats/wiretap_owners.h"

namespace wexlor_cli {

enum class CaptureFormat { kPcap, kPcapng };

struct CaptureWriterSettings {
    CaptureFormat format = CaptureFormat::kPcap;
    bool restamp = false;
    // pcapng: a packet comment naming the verdict on every frame the library gave out with one.
    bool annotate = false;
    // The interfaces come all at once at the start (when writing a second time, from a first
    // output) rather than as the input reveals them.
    bool allInterfacesFirst = false;
    // No decryption secrets blocks among the records (a file of late units, whose records are
    // copied into the output that has them).
    bool withoutSecrets = false;
};

// The units in which an output states a record's time: a time in nanoseconds becomes a whole
// number of units, the fraction rounded down, as libwiretap converts it.
struct TimeResolution {
    uint64_t unitsPerSecond;

    uint64_t toUnits(uint64_t nanoseconds) const;
    // The time in nanoseconds a reader of the output takes from `units`.
    uint64_t seen(uint64_t units) const;
    // The time in nanoseconds to hand to libwiretap for it to write `units`.
    uint64_t toWrite(uint64_t units) const;
};

// The interfaces the input has described so far, for every writer of the run: libwiretap hands
// each new description out once.
class InputInterfaces {
public:
    explicit InputInterfaces(wtap* input) : input_(input) {}
    const std::vector<wtap_block_t>& seen() {
        while (wtap_block_t interface = wtap_get_next_interface_description(input_)) {
            seen_.push_back(interface);  // owned by the input
        }
        return seen_;
    }
    wtap* input() const { return input_; }

private:
    wtap* input_;
    std::vector<wtap_block_t> seen_;
};

class CaptureWriter : public RecordSink {
public:
    // interfaces: those of the capture being read, or null for records from a record stream
    // (Ethernet, one interface). Throws ToolError (kExitOutput) when the output cannot be
    // opened.
    CaptureWriter(OutputFile& output, InputInterfaces* interfaces, FrameMetadataStore& metadata,
                  const CaptureWriterSettings& settings, RunCounts& counts);
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    bool write(const uint8_t* record, const WexlorRecordHeader& header) override;
    uint64_t position() const override;
    // An interface was described after the first record was written (pcapng).
    bool interfacesInBetween() const { return interfacesInBetween_; }
    // Writes a record read back from an earlier output of this run as it is.
    void writeAsRead(const wtap_rec& rec, const uint8_t* data);
    // Hands what was written so far to the output (a pipe's reader sees it then).
    void flush();
    // Flushes and closes the dumper; the output can be committed then.
    void finish();
    // Things of the input that this output cannot keep, each said once.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    void open();
    void addInputInterfaces();
    void addInterfaces();
    void addInterface(wtap_block_t interface);
    bool dump(const wtap_rec& rec, const uint8_t* data);
    // Fills rec_ for a frame record, from its header and, when it has one, its metadata entry;
    // points data and length at the bytes to write.
    const FrameMetadata* prepare(const WexlorRecordHeader& header, const uint8_t*& data,
                                 uint32_t& length);
    void setTime(uint64_t timestamp);
    [[noreturn]] void fail(int err, gchar* errInfo);
    // Counts a record left out and says once why.
    void leaveOut(const std::string& why);
    TimeResolution resolutionOf(const wtap_rec& rec) const;
    // With --restamp, a time no earlier than the one written before, as the output states it.
    uint64_t restamped(uint64_t timestamp, const wtap_rec& rec);

    OutputFile& output_;
    InputInterfaces* interfaces_;
    wtap* input_;
    FrameMetadataStore& metadata_;
    const CaptureWriterSettings settings_;
    RunCounts& counts_;
    WiretapDumpParams dumpParams_;
    wtap_dump_params& params_ = dumpParams_.params;
    WiretapDumper dumper_;
    WiretapRecordHeader record_;
    wtap_rec& rec_ = record_.rec;
    std::vector<uint8_t> scratch_;
    uint64_t lastTimestamp_ = 0;  // as a reader of the output takes it
    uint64_t fileUnitsPerSecond_ = 0;
    std::vector<uint64_t> interfaceUnitsPerSecond_;
    uint32_t interfacesAdded_ = 0;
    uint64_t recordsDumped_ = 0;
    bool interfacesInBetween_ = false;
    bool optionsDroppedSaid_ = false;
    std::vector<std::string> warnings_;
};

}  // namespace wexlor_cli
