// Writing the output a second time with the frames that the library did not give out merged in,
// each at its own time. This happens only when there are such frames: the first output (the
// library's frames in its order) is read back and written again, and each kept frame goes in
// before the first frame that starts no later than it (a timestamp later than its own, or the
// same one and a later arrival), never between the pieces of a group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_writer.h"
#include "output_file.h"
#include "record_stream_writer.h"
#include "unreleased_frames.h"

namespace wexlor_cli {

// `order` holds, per frame of the first output, its arrival number shifted left by one with
// WEXLOR_CONTINUATION_FLAG in bit 0. Throws ToolError.
void mergeCapture(const std::string& firstOutput, CaptureWriter& writer,
                  const std::vector<uint64_t>& order, const std::vector<UnreleasedFrame>& frames);
void mergeRecordStream(const std::string& firstOutput, RecordStreamWriter& writer,
                       const std::vector<uint64_t>& order,
                       const std::vector<UnreleasedFrame>& frames);
// Copies the first output as it is (nothing to merge in, but it went to a temporary file).
void copyOutput(const std::string& firstOutput, OutputFile& output);

}  // namespace wexlor_cli
