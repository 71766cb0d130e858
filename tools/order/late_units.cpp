/*
 * Sorts the entries of late records outside memory and gives them back one at a time in key order.
 * add() has the sink encode a record and works out its place from the sink's position before and
 * after; full runs are sorted and appended to the index. finish() must come between the last add()
 * and a Reader, because it sorts what is left and flushes the index. The Reader merges the runs
 * through a heap or, when no run ever filled, walks the sorted entries in memory.
 */
#include "order/late_units.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "common/tool_error.h"
#include "formats/record_sink.h"

namespace wexlor_cli {
namespace {

constexpr std::size_t kReadEntries = 256;

[[noreturn]] void cannotReadBack(const std::string& why) {
    throw ToolError(kExitOutput, "cannot read back the late units of the first pass: " + why);
}

// Heads of the runs, the smallest on top.
bool later(const std::pair<LateRecord, std::size_t>& a,
           const std::pair<LateRecord, std::size_t>& b) {
    // Reversed, because the standard heap functions keep the greatest element on top.
    return b.first < a.first;
}

}  // namespace

LateUnits::LateUnits(const std::string& outputPath)
    : outputPath_(outputPath), records_(outputPath) {}

void LateUnits::add(const UnitKey& key, const uint8_t* record, const WexlorRecordHeader& header) {
    const uint64_t offset = sink_->position();
    if (!sink_->write(record, header)) return;  // the output cannot hold it
    // The sequence advances only here, so count() leaves out records the sink did not write.
    run_.push_back({key, sequence_++, offset, sink_->position() - offset});
    if (run_.size() == kRunEntries) writeRun();
}

void LateUnits::writeRun() {
    std::sort(run_.begin(), run_.end());
    if (!index_) index_ = std::make_unique<OutputFile>(outputPath_);
    index_->write(run_.data(), run_.size() * sizeof(LateRecord));
    runs_.emplace_back(entriesWritten_, run_.size());
    entriesWritten_ += run_.size();
    run_.clear();
}

void LateUnits::finish() {
    // The last run may be shorter: 70000 entries make one of 65536, written by add(), and one of
    // 4464, written here.
    if (index_ && !run_.empty()) writeRun();
    if (index_) {
        index_->flush();
    } else {
        std::sort(run_.begin(), run_.end());
    }
}

LateUnits::Reader::Reader(LateUnits& units) : units_(units) {
    if (!units_.index_) return;  // one run, in memory
    index_ = open(units_.index_->writtenPath().c_str(), O_RDONLY);
    if (index_ < 0) cannotReadBack(std::strerror(errno));
    for (const auto& [first, count] : units_.runs_) {
        Run run;
        run.next = first;
        run.end = first + count;
        runs_.push_back(std::move(run));
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (fill(runs_[i])) heap_.emplace_back(runs_[i].buffered[runs_[i].at++], i);
    }
    std::make_heap(heap_.begin(), heap_.end(), later);
}

LateUnits::Reader::~Reader() {
    if (index_ >= 0) close(index_);
}

// Ensures that an unread entry stands at `at`; false once the run is used up. A run of 600 entries
// is read in pieces of 256, 256 and 88.
bool LateUnits::Reader::fill(Run& run) {
    if (run.at < run.buffered.size()) return true;
    if (run.next == run.end) return false;
    const uint64_t count = std::min<uint64_t>(kReadEntries, run.end - run.next);
    run.buffered.resize(static_cast<std::size_t>(count));
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(LateRecord);
    const ssize_t got = pread(index_, run.buffered.data(), bytes,
                              static_cast<off_t>(run.next * sizeof(LateRecord)));
    if (got != static_cast<ssize_t>(bytes)) cannotReadBack("the index ends early");
    run.next += count;
    run.at = 0;
    return true;
}

bool LateUnits::Reader::next(LateRecord& record) {
    if (index_ < 0) {
        if (inMemory_ == units_.run_.size()) return false;
        record = units_.run_[inMemory_++];
        return true;
    }
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    record = heap_.back().first;
    const std::size_t from = heap_.back().second;
    heap_.pop_back();
    // Only the run that gave up its head needs a new one; the other heads are still in the heap.
    Run& run = runs_[from];
    if (fill(run)) {
        heap_.emplace_back(run.buffered[run.at++], from);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    return true;
}

}  // namespace wexlor_cli
