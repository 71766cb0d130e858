// wexlor: runs a capture through the Wexlor library and writes the frames in time order, as the
// library gives them out. It uses only the library's public C interface, as any host would.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "common/tool_error.h"
#include "formats/capture_reader.h"
#include "formats/capture_tags.h"
#include "formats/output_file.h"
#include "formats/record_stream_reader.h"
#include "order/output_plan.h"
#include "program/command_line.h"
#include "program/progress_line.h"
#include "program/run_summary.h"
#include "session/library_session.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

// What the summary reports, filled in as the run goes, so that a run that stops early (a
// closed pipe, an output that cannot be written) still reports what it did.
struct RunReport {
    RunCounts counts;
    RunDescription description;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::unique_ptr<RecordSource> openSource(const Options& options, FrameMetadataStore& metadata,
                                         CaptureReader*& capture) {
    if (options.inputFormat == InputFormat::kRecords) {
        return std::make_unique<RecordStreamReader>(options.input, metadata);
    }
    auto reader = std::make_unique<CaptureReader>(options.input, options.framesHaveFcs, metadata);
    capture = reader.get();
    return reader;
}

// Reads the whole input into the library a batch at a time; what comes out goes to the output
// as it comes.
void feed(RecordSource& source, LibrarySession& session, OutputPlan& plan, ProgressLine& progress,
          RunCounts& counts) {
    RecordBatch batch;
    while (source.appendNext(batch)) {
        if (session.batchFull(batch)) {
            session.insert(batch);
            counts.framesIn = session.recordsOffered();
            plan.afterBatch();
        }
        if (progress.due()) {
            progress.draw(source.bytesRead(), source.totalBytes(),
                          session.recordsOffered() + batch.recordCount());
        }
    }
    progress.drawPhase(session.recordsOffered() + batch.recordCount(),
                       "writing the frames still queued");
    session.insert(batch);
    counts.framesIn = session.recordsOffered();
    plan.afterBatch();
}

void printSummary(const Options& options, const RunReport& report) {
    if (options.stats == StatsFormat::kJson) {
        std::fputs(formatSummaryJson(report.description, report.counts).c_str(), stderr);
    } else if (!options.quiet) {
        std::fputs(formatSummaryText(report.description, report.counts).c_str(), stderr);
    } else {
        std::fputs(formatLossWarning(report.description, report.counts).c_str(), stderr);
    }
}

int run(const Options& options, ProgressLine& progress, RunReport& report) {
    RunCounts& counts = report.counts;
    FrameMetadataStore metadata;
    CaptureReader* capture = nullptr;
    std::unique_ptr<RecordSource> source = openSource(options, metadata, capture);
    OutputSettings output;
    output.path = options.output;
    output.format = options.outputFormat;
    output.dropIncomplete = options.dropIncomplete;
    output.annotate = options.annotate;
    output.restamp = options.restamp;
    OutputPlan plan(output, capture, metadata, counts);
    report.description.output = plan.name();
    const uint32_t creationMode =
        options.mode | (options.ipv6 ? uint32_t{WEXLOR_COLLATE_IPV6} : uint32_t{0});
    LibrarySession session({creationMode, options.lowWatermark, options.highWatermark}, plan);

    feed(*source, session, plan, progress, counts);
    report.description.inputRead = true;
    counts.collatedFrames = session.finish();
    counts.outOfOrder = source->outOfOrder();
    progress.drawPhase(counts.framesIn, "finishing the output");
    plan.finish();
    progress.clear();

    report.description.inputDamage = source->damage();
    for (const std::string& warning : plan.warnings()) {
        std::fprintf(stderr, "wexlor: warning: %s\n", warning.c_str());
    }
    if (source->warning())
        std::fprintf(stderr, "wexlor: warning: %s\n", source->warning()->c_str());
    std::fputs(formatLateWarning(report.description, counts).c_str(), stderr);
    return source->damage() ? kExitDamagedInput : kExitSuccess;
}

void describe(const Options& options, RunReport& report) {
    RunDescription& description = report.description;
    description.input = options.input == "-" ? "standard input" : options.input;
    description.output = options.output == "-" ? "standard output" : options.output;
    description.modeName = options.modeName;
    description.mode = options.mode;
    description.lowWatermark = options.lowWatermark;
    description.highWatermark = options.highWatermark;
}

void finishReport(RunReport& report) {
    report.description.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - report.start).count();
}

}  // namespace
}  // namespace wexlor_cli

int main(int argc, char** argv) {
    using namespace wexlor_cli;
    // A closed pipe on the output is reported as a write error (EPIPE) rather than ending the
    // process, so that the run can end quietly and clean up.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file size limit (ulimit -f) fails with EFBIG and is reported as any
    // other failure to write, rather than ending the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    Options options;
    if (const std::optional<int> stop = parseCommandLine(argc, argv, options)) return *stop;
    ProgressLine progress(!options.quiet && isatty(fileno(stderr)) != 0);
    RunReport report;
    describe(options, report);
    // With --stats json a run that stops at its output still prints its object, which says so.
    auto stoppedAtOutput = [&](const std::string& reason) {
        if (options.stats != StatsFormat::kJson) return;
        finishReport(report);
        report.description.stopped = reason;
        printSummary(options, report);
    };
    try {
        const int code = run(options, progress, report);
        finishReport(report);
        printSummary(options, report);
        if (report.description.inputDamage) {
            std::fprintf(stderr, "wexlor: %s; the frames before it were written\n",
                         report.description.inputDamage->c_str());
        }
        if (const int signal = heldInterruptingSignal()) {
            std::fprintf(stderr,
                         "wexlor: %s arrived after the output was complete; the output was kept\n",
                         strsignal(signal));
        }
        return code;
    } catch (const BrokenPipe&) {
        progress.clear();
        stoppedAtOutput("the reader of the output went away");
        return kExitSuccess;
    } catch (const ToolError& error) {
        progress.clear();
        std::fprintf(stderr, "wexlor: %s\n", error.what());
        if (error.code() == kExitOutput) stoppedAtOutput(error.what());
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
