#include "unit_index.h"

#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace wexlor_cli {

UnitIndex::Reader::Reader(UnitIndex& index) : left_(index.units_) {
    index.file_.flush();
    file_.reset(std::fopen(index.file_.writtenPath().c_str(), "rb"));
    if (!file_) {
        throw ToolError(kExitOutput, "cannot read back the order of the first output '" +
                                         index.file_.writtenPath() + "': " + std::strerror(errno));
    }
    std::setvbuf(file_.get(), nullptr, _IOFBF, std::size_t{1} << 20);
}

bool UnitIndex::Reader::next(OutputOrder::InOrder& unit) {
    if (left_ == 0) return false;
    if (std::fread(&unit, sizeof unit, 1, file_.get()) != 1) {
        throw ToolError(kExitOutput, "cannot read back the order of the first output");
    }
    --left_;
    return true;
}

}  // namespace wexlor_cli
