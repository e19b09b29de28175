#include "node_pool.h"

#include <cstdint>
#include <new>

namespace ferro::node_pool {

namespace {

// Size classes of 64 to 2,048 bytes; larger blocks go to the general
// allocator. A frame of the largest size (3,256 records) fits in what one
// class keeps.
constexpr std::size_t kClasses = 6;
constexpr std::size_t kSmallest = 64;
constexpr uint32_t kKeep = 4096;

struct FreeBlock {
    FreeBlock *next;
};

// Trivially destructible, so it can still be read while (and after) the
// thread's other objects are destroyed.
struct Lists {
    FreeBlock *head[kClasses];
    uint32_t count[kClasses];
    bool closed; // the thread is ending: blocks go straight back
};
thread_local Lists t_lists;

struct Drain {
    bool armed = false;
    ~Drain()
    {
        t_lists.closed = true;
        for (std::size_t c = 0; c < kClasses; c++) {
            while (FreeBlock *b = t_lists.head[c]) {
                t_lists.head[c] = b->next;
                ::operator delete(b);
            }
            t_lists.count[c] = 0;
        }
    }
};
thread_local Drain t_drain;

// kClasses when too large for the pool.
std::size_t classOf(std::size_t bytes)
{
    std::size_t size = kSmallest;
    for (std::size_t c = 0; c < kClasses; c++, size <<= 1) {
        if (bytes <= size) return c;
    }
    return kClasses;
}

} // namespace

void *allocate(std::size_t bytes)
{
    std::size_t c = classOf(bytes);
    if (c == kClasses) return ::operator new(bytes);
    Lists &l = t_lists;
    if (FreeBlock *b = l.head[c]) {
        l.head[c] = b->next;
        l.count[c]--;
        return b;
    }
    t_drain.armed = true; // the lists of this thread are emptied when it ends
    return ::operator new(kSmallest << c);
}

void deallocate(void *block, std::size_t bytes) noexcept
{
    if (!block) return;
    std::size_t c = classOf(bytes);
    Lists &l = t_lists;
    if (c == kClasses || l.closed || l.count[c] >= kKeep) {
        ::operator delete(block);
        return;
    }
    t_drain.armed = true;
    auto *b = static_cast<FreeBlock *>(block);
    b->next = l.head[c];
    l.head[c] = b;
    l.count[c]++;
}

std::size_t keptOnThisThread()
{
    std::size_t n = 0;
    for (std::size_t c = 0; c < kClasses; c++) n += t_lists.count[c];
    return n;
}

} // namespace ferro::node_pool
