// The records of completed groups (IPv4 datagrams, SOME/IP-TP messages) on their way into the
// output queue: a multimap from the group's key to its records, equal keys in the order placed.
//
// A collator fills it with one group and the drain empties it straight away, so it holds a few
// records at a time; a vector kept in key order serves that better than a node-based map.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "frames/ethernet_container.h"

namespace wexlor {

class CompletedFrames {
public:
    using Frame = std::unique_ptr<EthernetContainer>;
    using Element = std::pair<uint64_t, Frame>;

    bool empty() const noexcept { return elements_.empty(); }
    std::size_t size() const noexcept { return elements_.size(); }
    // Makes sure the next `additional` inserts cannot throw.
    void reserve(std::size_t additional) { elements_.reserve(elements_.size() + additional); }

    // Places frame under key, behind the elements with an equal key. Moves from frame only once
    // room exists, so on bad_alloc the caller still owns it.
    void insert(uint64_t key, Frame& frame) {
        reserve(1);
        const auto position = std::upper_bound(
            elements_.begin(), elements_.end(), key,
            [](uint64_t k, const Element& e) { return k < e.first; });
        elements_.emplace(position, key, std::move(frame));
    }

    // Elements in key order, equal keys in the order placed.
    std::vector<Element>& elements() noexcept { return elements_; }
    const std::vector<Element>& elements() const noexcept { return elements_; }
    void clear() noexcept { elements_.clear(); }

private:
    std::vector<Element> elements_;
};

}  // namespace wexlor
