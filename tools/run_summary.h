// The summary printed on standard error at the end of a run, as text or as one JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run_counts.h"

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
};

std::string formatSummaryText(const RunDescription& run, const RunCounts& counts);
std::string formatSummaryJson(const RunDescription& run, const RunCounts& counts);
// The one warning --quiet still prints: frames that the library did not give out, with what
// became of them; only the kinds that occurred. Empty if none.
std::string formatLossWarning(const RunCounts& counts);

}  // namespace wexlor_cli
