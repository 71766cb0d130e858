// The units in order of a file's first pass (output_order.h), as the second pass needs them to
// merge other frames in: each unit's key and the frames written before it. They go to a
// temporary file beside the output, written as they come and read back in order, so that the
// host holds nothing per frame in memory however long the capture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "output_file.h"
#include "output_order.h"

namespace wexlor_cli {

class UnitIndex {
public:
    // Throws ToolError (kExitOutput) when the file cannot be made beside `outputPath`.
    explicit UnitIndex(const std::string& outputPath) : file_(outputPath) {}

    void append(const OutputOrder::InOrder& unit) {
        file_.write(&unit, sizeof unit);
        ++units_;
    }

    // Reads the units back in the order they were appended.
    class Reader {
    public:
        explicit Reader(UnitIndex& index);
        // The next unit, or false after the last.
        bool next(OutputOrder::InOrder& unit);

    private:
        struct Closer {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };
        std::unique_ptr<std::FILE, Closer> file_;
        uint64_t left_;
    };

private:
    OutputFile file_;  // never committed: removed when this goes
    uint64_t units_ = 0;
};

}  // namespace wexlor_cli
