/*
 * Copies the embedding layer's 500 text into a string by its reported length; a null result
 * becomes std::bad_alloc.
 */
#include "php_answer.h"

#include <cstdlib>
#include <new>

#include "canned_answer.h"
#include "malloc_text.h"

namespace ferro {

std::string cannedAnswer500(const char *reason)
{
    std::size_t length = 0;
    MallocText answer(canned_500(reason, &length));
    if (!answer) {
        throw std::bad_alloc();
    }
    return std::string(answer.get(), length);
}

} // namespace ferro
