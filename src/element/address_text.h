// A pointer as the log lines show it ("%p").
#pragma once

#include <cstdio>
#include <string>

namespace ferro {

inline std::string addressText(const void *p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

} // namespace ferro
