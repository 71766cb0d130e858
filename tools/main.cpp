// wexlor: runs a capture through the Wexlor library and writes the frames in the order the
// library gives them out. It uses only the library's public C interface, as any host would.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <set>

#include "capture_reader.h"
#include "capture_writer.h"
#include "command_line.h"
#include "library_session.h"
#include "output_file.h"
#include "output_merge.h"
#include "progress_line.h"
#include "record_stream_reader.h"
#include "record_stream_writer.h"
#include "run_summary.h"
#include "tool_error.h"
#include "unreleased_frames.h"

namespace wexlor_cli {
namespace {

OutputFormat resolveFormat(OutputFormat requested, const CaptureReader* capture) {
    if (requested != OutputFormat::kAuto) return requested;
    if (capture == nullptr) return OutputFormat::kPcap;
    wtap* const input = capture->capture();
    return wtap_file_type_subtype(input) == wtap_pcapng_file_type_subtype() ||
                   wtap_file_encap(input) == WTAP_ENCAP_PER_PACKET
               ? OutputFormat::kPcapng
               : OutputFormat::kPcap;
}

// The writer of one output: a capture through libwiretap, or a record stream.
struct Writer {
    std::unique_ptr<CaptureWriter> capture;
    std::unique_ptr<RecordStreamWriter> records;

    RecordSink& sink() {
        return capture ? static_cast<RecordSink&>(*capture) : static_cast<RecordSink&>(*records);
    }
};

Writer openWriter(OutputFormat format, OutputFile& output, const CaptureReader* capture,
                  FrameMetadataStore& metadata, const Options& options, bool secondPass,
                  RunCounts& counts) {
    Writer writer;
    if (format == OutputFormat::kRecords) {
        writer.records =
            std::make_unique<RecordStreamWriter>(output, capture != nullptr, metadata, counts);
    } else {
        CaptureWriterSettings settings;
        settings.format =
            format == OutputFormat::kPcapng ? CaptureFormat::kPcapng : CaptureFormat::kPcap;
        settings.restamp = options.restamp;
        settings.allInterfacesFirst = secondPass;
        writer.capture = std::make_unique<CaptureWriter>(
            output, capture != nullptr ? capture->capture() : nullptr, metadata, settings, counts);
    }
    return writer;
}

// Closes the writer so that everything it wrote is in its file; collects its warnings.
void closeWriter(Writer& writer, OutputFile& output, std::set<std::string>& warnings) {
    if (writer.capture) {
        writer.capture->finish();
        warnings.insert(writer.capture->warnings().begin(), writer.capture->warnings().end());
    } else {
        output.flush();
    }
}

// Writes the output again from the first one, with the frames that the library did not give
// out merged in at their own time, and commits it.
void writeWithKeptFrames(OutputFile& output, const OutputFile& first, OutputFormat format,
                         const CaptureReader* capture, FrameMetadataStore& metadata,
                         const Options& options, const std::vector<uint64_t>& order,
                         const std::vector<UnreleasedFrame>& kept, RunCounts& counts,
                         std::set<std::string>& warnings) {
    // Every frame is written again; what was restamped or left out stays counted, and the
    // second pass adds only what it does to the kept frames.
    counts.framesOut = 0;
    Writer merged = openWriter(format, output, capture, metadata, options, true, counts);
    if (merged.capture) {
        mergeCapture(first.writtenPath(), *merged.capture, order, kept);
    } else {
        mergeRecordStream(first.writtenPath(), *merged.records, order, kept);
    }
    closeWriter(merged, output, warnings);
    output.commit();
}

void printSummary(const Options& options, const RunDescription& run, const RunCounts& counts) {
    if (options.stats == StatsFormat::kJson) {
        std::fputs(formatSummaryJson(run, counts).c_str(), stderr);
    } else if (!options.quiet) {
        std::fputs(formatSummaryText(run, counts).c_str(), stderr);
    } else {
        std::fputs(formatLossWarning(counts).c_str(), stderr);
    }
}

int run(const Options& options, ProgressLine& progress) {
    const auto start = std::chrono::steady_clock::now();
    FrameMetadataStore metadata;
    std::unique_ptr<RecordSource> source;
    CaptureReader* capture = nullptr;
    if (options.inputFormat == InputFormat::kRecords) {
        source = std::make_unique<RecordStreamReader>(options.input, metadata);
    } else {
        auto reader =
            std::make_unique<CaptureReader>(options.input, options.framesHaveFcs, metadata);
        capture = reader.get();
        source = std::move(reader);
    }
    const OutputFormat format = resolveFormat(options.outputFormat, capture);
    const bool collating =
        options.mode == WEXLOR_MODE_SOMEIP_TP || options.mode == WEXLOR_MODE_IPV4_FRAGMENTS;
    const bool keep = collating && !options.dropIncomplete;

    OutputFile target(options.output);
    // Frames the library keeps back are merged in at the end by reading the first output back.
    // An output that cannot be read back (standard output, a pipe) gets the library's frames
    // through a temporary file first.
    std::unique_ptr<OutputFile> spill;
    if (keep && target.isDirect()) {
        spill = std::make_unique<OutputFile>(OutputFile::Temporary{},
                                             "the output before the kept frames join it");
    }
    OutputFile& first = spill ? *spill : target;
    RunCounts counts;
    counts.unreleasedWritten = keep;
    Writer writer = openWriter(format, first, capture, metadata, options, false, counts);
    UnreleasedFrames unreleased(options.mode, capture != nullptr);
    std::vector<uint64_t> order;
    LibrarySession session({options.mode, options.lowWatermark, options.highWatermark},
                           writer.sink(), counts, collating ? &unreleased : nullptr,
                           keep ? &order : nullptr);

    RecordBatch batch;
    while (source->appendNext(batch)) {
        if (session.batchFull(batch)) session.insert(batch);
        if (progress.due()) {
            progress.draw(source->bytesRead(), source->totalBytes(),
                          counts.framesIn + batch.recordCount());
        }
    }
    progress.drawPhase(counts.framesIn + batch.recordCount(), "writing the frames still queued");
    session.insert(batch);
    session.finish();
    counts.outOfOrder = source->outOfOrder();
    const std::vector<UnreleasedFrame> kept =
        collating ? unreleased.finish(counts) : std::vector<UnreleasedFrame>{};
    std::set<std::string> warnings;
    closeWriter(writer, first, warnings);

    if (keep && !kept.empty()) {
        progress.drawPhase(counts.framesIn, "merging " + std::to_string(kept.size()) +
                                                " kept frames into the output");
        std::unique_ptr<OutputFile> second;
        if (!spill) second = std::make_unique<OutputFile>(options.output);
        writeWithKeptFrames(spill ? target : *second, first, format, capture, metadata, options,
                            order, kept, counts, warnings);
    } else if (spill) {
        copyOutput(spill->writtenPath(), target);
        target.commit();
    } else {
        target.commit();
    }
    progress.clear();

    RunDescription description;
    description.input = options.input == "-" ? "standard input" : options.input;
    description.output = target.name();
    description.modeName = options.modeName;
    description.mode = options.mode;
    description.lowWatermark = options.lowWatermark;
    description.highWatermark = options.highWatermark;
    description.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    description.inputDamage = source->damage();
    if (source->warning()) warnings.insert(*source->warning());
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "wexlor: warning: %s\n", warning.c_str());
    }
    printSummary(options, description, counts);
    if (source->damage()) {
        std::fprintf(stderr, "wexlor: %s; the frames before it were written\n",
                     source->damage()->c_str());
        return kExitDamagedInput;
    }
    return kExitSuccess;
}

}  // namespace
}  // namespace wexlor_cli

int main(int argc, char** argv) {
    using namespace wexlor_cli;
    // A closed pipe on the output is reported as a write error (EPIPE) rather than ending the
    // process, so that the run can end quietly and clean up.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (const std::optional<int> stop = parseCommandLine(argc, argv, options)) return *stop;
    ProgressLine progress(!options.quiet && isatty(fileno(stderr)) != 0);
    try {
        return run(options, progress);
    } catch (const BrokenPipe&) {
        progress.clear();
        return kExitSuccess;
    } catch (const ToolError& error) {
        progress.clear();
        std::fprintf(stderr, "wexlor: %s\n", error.what());
        return error.code();
    } catch (const std::bad_alloc&) {
        progress.clear();
        std::fprintf(stderr, "wexlor: out of memory\n");
        return kExitLibrary;
    } catch (const std::exception& error) {
        progress.clear();
        std::fprintf(stderr, "wexlor: internal error: %s\n", error.what());
        return kExitLibrary;
    }
}
