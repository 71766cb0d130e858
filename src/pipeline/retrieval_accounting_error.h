// Raised by retrieval when the bytes it took exceed the queue's byte count, which the
// bookkeeping of insertion and retrieval rules out. It carries the bytes already written, so
// that the caller can still be told where its records are.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace wexlor {

class RetrievalAccountingError : public std::underflow_error {
public:
    explicit RetrievalAccountingError(uint64_t bytesTaken)
        : std::underflow_error("Incorrect length of the read frame."), bytesTaken_(bytesTaken) {}
    uint64_t bytesTaken() const noexcept { return bytesTaken_; }

private:
    uint64_t bytesTaken_;
};

}  // namespace wexlor
