/*
 * Prints a posted console message through consoleLog(), and silently drops a body that
 * consoleLine() cannot read.
 */
#include "console_logger.h"

#include "console_log.h"
#include "page_scripts.h"

using json = nlohmann::json;

namespace ferro {

void ConsoleLogger::didReceive(const json &body) const
{
    if (auto line = page_scripts::consoleLine(body)) {
        consoleLog("");
        consoleLog(*line);
    }
}

} // namespace ferro
