// Blocks for the shared objects of element trees (nodes and property maps),
// kept on a free list per thread and size. The reader thread decodes about
// as many of them per frame as the frame it replaces gives back, far more of
// one size than the general allocator keeps at hand for a thread.
#pragma once

#include <cstddef>

namespace ferro {

namespace node_pool {
void *allocate(std::size_t bytes);
void deallocate(void *block, std::size_t bytes) noexcept;
// Blocks waiting on this thread's lists (for tests).
std::size_t keptOnThisThread();
} // namespace node_pool

template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(node_pool::allocate(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { node_pool::deallocate(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U> &) const noexcept
    {
        return true;
    }
};

} // namespace ferro
