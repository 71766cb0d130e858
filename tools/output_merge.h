// Writing the output a second time, from the first one, with other frames merged in where they
// belong: the frames that came out of the library later than --low allowed (left out of the
// first output), and those that the library did not give out, each unit at its own key. The
// first output holds the units in order (output_order.h), so one pass over it places them all.
#pragma once

#include <string>
#include <vector>

#include "capture_writer.h"
#include "kept_frames.h"
#include "output_order.h"
#include "record_stream_writer.h"
#include "unit_index.h"

namespace wexlor_cli {

// `extras`: the frames to merge in, sorted by unit key (timestamp and arrival hold the key of
// the frame's unit; the frames of a unit in their order). Throws ToolError.
// `source` reads again the extras of which only the place was kept.
void mergeCapture(const std::string& firstOutput, CaptureWriter& writer, const OutputOrder& order,
                  UnitIndex& units, const std::vector<UnreleasedFrame>& extras,
                  RecordSource& source);
void mergeRecordStream(const std::string& firstOutput, RecordStreamWriter& writer,
                       const OutputOrder& order, UnitIndex& units,
                       const std::vector<UnreleasedFrame>& extras, RecordSource& source);

}  // namespace wexlor_cli
