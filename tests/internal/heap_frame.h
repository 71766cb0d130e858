// Frames for the tests of the frame views: a frame in a heap block of exactly its size, so that
// the sanitizers catch a read past it, with its layout and views; and a frame cut short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "builders/bytes.h"
#include "frames/frame_layout.h"
#include "frames/ip_view.h"

namespace wexlor::test {

struct Frame {
    Frame(const builders::Bytes& bytes, bool hasFcs)
        : length(static_cast<uint32_t>(bytes.size())),
          fcs(hasFcs),
          block(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
        if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), block.get());
        layout = locateLayer3(block.get(), length, fcs, false);
    }
    IpView view() const { return IpView(block.get(), length, fcs, layout); }

    uint32_t length;
    bool fcs;
    std::unique_ptr<uint8_t[]> block;
    FrameLayout layout;
};

// The first `size` bytes of frame.
inline builders::Bytes cut(builders::Bytes frame, std::size_t size) {
    frame.resize(size);
    return frame;
}

}  // namespace wexlor::test
