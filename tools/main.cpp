// wexlor: runs a capture through the Wexlor library and writes the frames in the order the
// library gives them out. It uses only the library's public C interface, as any host would.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "capture_reader.h"
#include "capture_writer.h"
#include "command_line.h"
#include "library_session.h"
#include "output_file.h"
#include "progress_line.h"
#include "record_stream_reader.h"
#include "record_stream_writer.h"
#include "run_summary.h"
#include "tool_error.h"

namespace wexlor_cli {
namespace {

std::unique_ptr<RecordSource> openSource(const Options& options) {
    if (options.inputFormat == InputFormat::kRecords) {
        return std::make_unique<RecordStreamReader>(options.input);
    }
    return std::make_unique<CaptureReader>(options.input, options.framesHaveFcs
                                                              ? 0u
                                                              : uint32_t{kFrameKindWithoutFcs});
}

std::unique_ptr<RecordSink> openSink(const Options& options, OutputFile& output,
                                     const RecordSource& source) {
    if (options.outputFormat == OutputFormat::kRecords) {
        return std::make_unique<RecordStreamWriter>(output);
    }
    return std::make_unique<CaptureWriter>(output, source.snapshotLength(),
                                           source.carriesWireLength());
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
    const std::unique_ptr<RecordSource> source = openSource(options);
    OutputFile output(options.output);
    const std::unique_ptr<RecordSink> sink = openSink(options, output, *source);
    RunCounts counts;
    LibrarySession session({options.mode, options.lowWatermark, options.highWatermark}, *sink,
                           counts);

    RecordBatch batch;
    while (source->appendNext(batch)) {
        if (session.batchFull(batch)) session.insert(batch);
        if (progress.due()) {
            progress.draw(source->bytesRead(), source->totalBytes(),
                          counts.framesIn + batch.recordCount());
        }
    }
    session.insert(batch);
    session.finish();
    output.commit();
    progress.clear();

    RunDescription description;
    description.input = options.input == "-" ? "standard input" : options.input;
    description.output = output.name();
    description.modeName = options.modeName;
    description.mode = options.mode;
    description.lowWatermark = options.lowWatermark;
    description.highWatermark = options.highWatermark;
    description.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    description.inputDamage = source->damage();
    if (source->warning()) {
        std::fprintf(stderr, "wexlor: warning: %s\n", source->warning()->c_str());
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
    // A closed pipe on the output is reported as a write error rather than ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (const std::optional<int> stop = parseCommandLine(argc, argv, options)) return *stop;
    ProgressLine progress(!options.quiet && isatty(fileno(stderr)) != 0);
    try {
        return run(options, progress);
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
