// The summary printed on standard error at the end of a run, as text or as one JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/run_counts.h"

namespace wexlor_cli {

struct RunDescription {
    std::string input;
    std::string output;
    std::string modeName;
    uint32_t mode = 0;
    uint64_t lowWatermark = 0;
    uint64_t highWatermark = 0;
    double seconds = 0;
    // Where and why the input stopped early, when it did (in the JSON form; the text form is
    // followed by the error line that says it).
    std::optional<std::string> inputDamage;
    // The input was read to its end (or to its damage): false for a run that stopped before.
    bool inputRead = false;
    // Why the run stopped before it wrote everything (the output's reader went away, or the
    // output could not be written), when it did.
    std::optional<std::string> stopped;
};

std::string formatSummaryText(const RunDescription& run, const RunCounts& counts);
std::string formatSummaryJson(const RunDescription& run, const RunCounts& counts);
// The one warning --quiet still prints: frames that the library gave out with a verdict other
// than released, with what became of them; only the kinds that occurred. Empty if none.
std::string formatLossWarning(const RunDescription& run, const RunCounts& counts);
// The warning for an output that could not be read back and so got frames out of time order,
// with the figures; empty when there were none.
std::string formatLateWarning(const RunDescription& run, const RunCounts& counts);

}  // namespace wexlor_cli
