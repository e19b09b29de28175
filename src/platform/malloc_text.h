// Ownership of texts that C functions hand back in malloc'd memory (the
// embedding layer's replies, the bridge's FerrovaneCall): the holder frees
// the text when it goes, on every path.
#pragma once

#include <cstdlib>
#include <memory>

namespace ferro {

struct FreeDeleter {
    void operator()(void *memory) const noexcept { std::free(memory); }
};

using MallocText = std::unique_ptr<char, FreeDeleter>;

} // namespace ferro
