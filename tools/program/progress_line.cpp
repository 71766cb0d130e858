/*
 * Keeps one status line on stderr up to date while a run reads its input. The caller asks due()
 * for each frame and calls draw() only when it says so; draw() itself does not check whether the
 * line is enabled. Drawing marks the line as shown, and drawPhase() and clear() do nothing without
 * that mark, so a disabled or very short run prints nothing.
 */
#include "program/progress_line.h"

#include <cstdio>

namespace wexlor_cli {
namespace {

constexpr auto kFirstDrawAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
constexpr uint64_t kCallsBetweenClockReads = 1024;

double mebibytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

// start_ is declared before lastDrawn_, so it is already set when it is copied here.
ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled), start_(Clock::now()), lastDrawn_(start_) {}

ProgressLine::~ProgressLine() { clear(); }

bool ProgressLine::due() {
    // The counter moves only while enabled, and 1023 of 1024 calls return before the clock is
    // read.
    if (!enabled_ || ++calls_ % kCallsBetweenClockReads != 0) return false;
    const Clock::time_point now = Clock::now();
    // As lastDrawn_ starts equal to start_, the first draw waits 500 ms and later ones at least
    // 250 ms more.
    return now - start_ >= kFirstDrawAfter && now - lastDrawn_ >= kRedrawEvery;
}

void ProgressLine::draw(uint64_t bytesRead, std::optional<uint64_t> totalBytes, uint64_t frames) {
    const Clock::time_point now = Clock::now();
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    if (totalBytes && *totalBytes != 0) {
        // The carriage return and erase sequence remove the old text, so a shorter line leaves no
        // remains of a longer one.
        std::fprintf(stderr,
                     "\r\033[Kwexlor: %.1f of %.1f MiB (%.0f%%), %llu frames, %.0f frames/s",
                     mebibytes(bytesRead), mebibytes(*totalBytes),
                     100.0 * static_cast<double>(bytesRead) / static_cast<double>(*totalBytes),
                     static_cast<unsigned long long>(frames), rate);
    } else {
        std::fprintf(stderr, "\r\033[Kwexlor: %llu frames, %.0f frames/s",
                     static_cast<unsigned long long>(frames), rate);
    }
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::drawPhase(uint64_t frames, const std::string& phase) {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[Kwexlor: input read (100%%), %llu frames; %s",
                 static_cast<unsigned long long>(frames), phase.c_str());
    std::fflush(stderr);
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace wexlor_cli
