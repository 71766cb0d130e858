// A progress line on standard error for long runs: bytes read of the input's size and the
// rate. It is redrawn in place, so it is only shown when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace wexlor_cli {

class ProgressLine {
public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Cheap to call for every frame: it looks at the clock only now and then. When it returns
    // true, draw() is to be called with the current figures.
    bool due();
    void draw(uint64_t bytesRead, std::optional<uint64_t> totalBytes, uint64_t frames);
    // The input was read to its end: the line shows 100% and then what the run does last
    // (writing the frames still queued, merging kept frames in). Only once the line is shown.
    void drawPhase(uint64_t frames, const std::string& phase);
    // Removes the line, before the summary or an error is printed.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    bool enabled_;
    bool shown_ = false;
    uint64_t calls_ = 0;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

}  // namespace wexlor_cli
