// Raised by retrieval when the bytes it wrote exceed the queue's byte count, which the
// bookkeeping of insertion and retrieval rules out. The records written are already reported
// through the caller's bytesWritten.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace wexlor {

class RetrievalAccountingError : public std::underflow_error {
public:
    RetrievalAccountingError() : std::underflow_error("Incorrect length of the read frame.") {}
};

}  // namespace wexlor
