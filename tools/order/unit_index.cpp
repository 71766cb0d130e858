/*
 * Reads a first pass's index back from its temporary file, undoing append() by adding each stored
 * difference to the unit before.
 */
#include "order/unit_index.h"

#include <cerrno>
#include <cstring>

#include "common/tool_error.h"

namespace wexlor_cli {
namespace {

[[noreturn]] void cannotReadBack(const std::string& why) {
    throw ToolError(kExitOutput, "cannot read back the order of the first output: " + why);
}

}  // namespace

UnitIndex::Reader::Reader(UnitIndex& index) : left_(index.units_) {
    // Both flushes must precede the reading, or the last entries would still be in memory and
    // missing from the file.
    index.flushBuffer();
    index.file_.flush();
    file_.reset(std::fopen(index.file_.writtenPath().c_str(), "rb"));
    if (!file_) cannotReadBack(std::strerror(errno));
    std::setvbuf(file_.get(), nullptr, _IOFBF, std::size_t{1} << 20);
}

uint64_t UnitIndex::Reader::decode() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const int byte = std::getc(file_.get());
        if (byte == EOF) cannotReadBack("it ends early");
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    cannotReadBack("a number runs too long");
}

bool UnitIndex::Reader::next(IndexedUnit& unit) {
    if (left_ == 0) return false;
    unit.key.timestamp = last_.key.timestamp + decode();
    const uint64_t zigzag = decode();
    // Undoes the zigzag of append(), which keeps small backward steps short: a step of -2 is
    // stored as 3, and 3 >> 1 is 1, which with all bits flipped is -2 again.
    unit.key.arrival = last_.key.arrival + ((zigzag >> 1) ^ (zigzag & 1 ? ~uint64_t{0} : 0));
    unit.offset = last_.offset + decode();
    last_ = unit;
    --left_;
    return true;
}

}  // namespace wexlor_cli
