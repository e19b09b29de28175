// "File.Move" and "File.Copy": one file from one path to another. A file
// standing at the destination is replaced in one step (rename over it), so a
// failure leaves it as it was; a folder at the destination is never touched;
// the source is never lost (the same file on both sides changes nothing, a
// destination inside the source is refused).
#pragma once

#include <functional>
#include <string>

#include "bridge_registry.h"

namespace ferro::FileFunctions {

enum class Operation { move, copy };

struct Outcome {
    bool success = false;
    std::string error; // when not successful
};

// The whole procedure after the parameters were read, with its log lines.
Outcome transfer(Operation operation, const std::string &from, const std::string &to);

// Runs just before the final rename onto the destination, with the
// destination path; returning false makes that step fail as the file system
// would (tests prove with it that a failed step keeps the old destination).
void setBeforeReplaceHookForTesting(std::function<bool(const std::string &to)> hook);

class Move : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class Copy : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace ferro::FileFunctions
