// The writer of one output file: a capture through libwiretap, or a record stream.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "common/run_counts.h"
#include "formats/capture_writer.h"
#include "formats/output_file.h"
#include "formats/record_sink.h"
#include "formats/record_stream_writer.h"

namespace wexlor_cli {

// kAuto: pcapng for pcapng input (or input of several link types, or with annotations), pcap
// otherwise.
enum class OutputFormat { kAuto, kPcap, kPcapng, kRecords };

class Writer {
public:
    // interfaces: those of the capture being read, or null for a record stream. format is
    // pcap, pcapng or records (not auto).
    Writer(OutputFormat format, OutputFile& output, InputInterfaces* interfaces,
           FrameMetadataStore& metadata, const CaptureWriterSettings& settings, RunCounts& counts);

    RecordSink& sink() {
        return capture_ ? static_cast<RecordSink&>(*capture_) : static_cast<RecordSink&>(*records_);
    }
    CaptureWriter* capture() { return capture_.get(); }
    // Hands what was written so far to the output (a pipe's reader sees it then).
    void flush();
    // Closes the writer so that everything it wrote is in its file; collects its warnings.
    void close(std::set<std::string>& warnings);

private:
    OutputFile& output_;
    std::unique_ptr<CaptureWriter> capture_;
    std::unique_ptr<RecordStreamWriter> records_;
};

}  // namespace wexlor_cli
