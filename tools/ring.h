// A queue over one array whose size is a power of two, grown by doubling: push at the back, pop
// at the front and index from the front, each a mask and no allocation once it is large enough.
#pragma once

#include <cstddef>
#include <vector>

namespace wexlor_cli {

template <typename T>
class Ring {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T& operator[](std::size_t i) { return items_[(head_ + i) & (items_.size() - 1)]; }
    T& front() { return items_[head_]; }

    void push_back(const T& item) {
        if (count_ == items_.size()) grow();
        items_[(head_ + count_++) & (items_.size() - 1)] = item;
    }
    void pop_front() {
        head_ = (head_ + 1) & (items_.size() - 1);
        --count_;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    void grow() {
        std::vector<T> larger(items_.empty() ? 1024 : 2 * items_.size());
        for (std::size_t i = 0; i < count_; ++i) larger[i] = (*this)[i];
        items_.swap(larger);
        head_ = 0;
    }

    std::vector<T> items_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace wexlor_cli
