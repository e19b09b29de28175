#include "php_answer.h"

#include <cstdlib>
#include <new>

#include "canned_answer.h"

namespace ferro {

std::string cannedAnswer500(const char *reason)
{
    std::size_t length = 0;
    char *answer = canned_500(reason, &length);
    if (!answer) {
        throw std::bad_alloc();
    }
    std::string text(answer, length);
    std::free(answer);
    return text;
}

} // namespace ferro
