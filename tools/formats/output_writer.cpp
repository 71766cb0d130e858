/*
 * Directs one output's records to either a capture writer or a record stream writer. The
 * constructor builds exactly one of the two, and the other methods test capture_ to learn which; a
 * record stream needs no finishing step beyond flushing the output.
 */
#include "formats/output_writer.h"

namespace wexlor_cli {

Writer::Writer(OutputFormat format, OutputFile& output, InputInterfaces* interfaces,
               FrameMetadataStore& metadata, const CaptureWriterSettings& settings,
               RunCounts& counts)
    : output_(output) {
    if (format == OutputFormat::kRecords) {
        records_ =
            std::make_unique<RecordStreamWriter>(output, interfaces != nullptr, metadata, counts);
    } else {
        capture_ = std::make_unique<CaptureWriter>(output, interfaces, metadata, settings, counts);
    }
}

void Writer::flush() {
    if (capture_) {
        capture_->flush();
    } else {
        output_.flush();
    }
}

void Writer::close(std::set<std::string>& warnings) {
    if (capture_) {
        capture_->finish();
        // Copied after finish(), so that warnings added while finishing are collected too.
        warnings.insert(capture_->warnings().begin(), capture_->warnings().end());
    } else {
        output_.flush();
    }
}

}  // namespace wexlor_cli
