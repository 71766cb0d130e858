// The late units of a file's first pass: units whose key is below that of a unit already
// written. Their records go, encoded as the output encodes them, to a temporary file beside the
// output as they come; an entry for each (its unit's key, its place in that file) is kept in
// sorted runs of bounded size, written to a second temporary file when a run is full. The second
// pass reads the entries back in key order, merging the runs, and copies each record's bytes
// into the output where its unit belongs: nothing is read from the input twice, and memory stays
// bounded however many units come late.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/output_file.h"
#include "order/unit_key.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

class RecordSink;

struct LateRecord {
    UnitKey key;
    uint64_t sequence = 0;  // keeps the records of a unit in their order
    uint64_t offset = 0;    // of the record's first byte in the file of late units
    uint64_t length = 0;

    bool operator<(const LateRecord& other) const {
        if (key < other.key) return true;
        if (other.key < key) return false;
        return sequence < other.sequence;
    }
};

class LateUnits {
public:
    // Throws ToolError (kExitOutput) when the files cannot be made beside `outputPath`.
    explicit LateUnits(const std::string& outputPath);

    // The file the late records are written to, and the writer that encodes them into it.
    OutputFile& file() { return records_; }
    void setSink(RecordSink& sink) { sink_ = &sink; }
    // Writes one record of a late unit of this key (the records of a unit one after another).
    void add(const UnitKey& key, const uint8_t* record, const WexlorRecordHeader& header);
    uint64_t count() const { return sequence_; }
    // After the writer was closed: the entries are complete.
    void finish();

    // The entries in key order.
    class Reader {
    public:
        explicit Reader(LateUnits& units);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        bool next(LateRecord& record);

    private:
        struct Run {
            uint64_t next = 0;  // entry number in the index file
            uint64_t end = 0;
            std::vector<LateRecord> buffered;
            std::size_t at = 0;
        };
        bool fill(Run& run);

        LateUnits& units_;
        int index_ = -1;
        std::size_t inMemory_ = 0;
        std::vector<Run> runs_;
        std::vector<std::pair<LateRecord, std::size_t>> heap_;  // the head of each run
    };

private:
    // Entries kept in memory before a run is sorted and written out.
    static constexpr std::size_t kRunEntries = std::size_t{1} << 16;

    void writeRun();

    std::string outputPath_;
    OutputFile records_;
    std::unique_ptr<OutputFile> index_;  // made when the first run is full
    RecordSink* sink_ = nullptr;
    std::vector<LateRecord> run_;
    std::vector<std::pair<uint64_t, uint64_t>> runs_;  // first entry and count of each run
    uint64_t sequence_ = 0;
    uint64_t entriesWritten_ = 0;
};

}  // namespace wexlor_cli
