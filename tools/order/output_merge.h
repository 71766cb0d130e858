// The second pass: the output written again from the first one, with the late units merged in
// where their keys place them, before the first unit in order of a greater key.
#pragma once

#include <cstdint>
#include <string>

#include "formats/capture_writer.h"
#include "formats/output_file.h"
#include "order/late_units.h"
#include "order/unit_index.h"

namespace wexlor_cli {

// Copies the first output's bytes and the late records' bytes, as they were encoded, into
// `output`: close to the cost of copying the file. `framesEnd`: where the first output's
// records end (a record stream's end-of-stream record, or the end of the file, follows).
void copyMerged(const std::string& firstOutput, uint64_t framesEnd, UnitIndex& units,
                LateUnits& late, OutputFile& output);

// Reads every record of the first output and of the late units back through libwiretap and
// writes it again through `writer` (which restamps the merged order, and puts every interface
// first).
void rewriteMerged(const std::string& firstOutput, UnitIndex& units, LateUnits& late,
                   CaptureWriter& writer);

}  // namespace wexlor_cli
