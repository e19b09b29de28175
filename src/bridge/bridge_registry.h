// The function bridge: the named functions PHP may call, the error type they
// fail with, the reply JSON PHP receives, and the C entry points
// FerrovaneCall / FerrovaneCan through which the ferrovane extension reaches
// them from any PHP thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ferro {

// A bridge function fails with this when PHP must see a code; the other
// expected failures are ordinary results ("success": false, "error": ...).
class BridgeError : public std::exception {
public:
    enum class Kind {
        functionNotFound,
        invalidParameters,
        executionFailed,
        permissionDenied,
        permissionRequired,
        unknownError
    };

    BridgeError(Kind kind, std::string text);

    static BridgeError functionNotFound(std::string text) { return {Kind::functionNotFound, std::move(text)}; }
    static BridgeError invalidParameters(std::string text) { return {Kind::invalidParameters, std::move(text)}; }
    static BridgeError executionFailed(std::string text) { return {Kind::executionFailed, std::move(text)}; }
    static BridgeError permissionDenied(std::string text) { return {Kind::permissionDenied, std::move(text)}; }
    static BridgeError permissionRequired(std::string text) { return {Kind::permissionRequired, std::move(text)}; }
    static BridgeError unknownError(std::string text) { return {Kind::unknownError, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string &text() const { return text_; }
    std::string errorCode() const;
    const std::string &message() const { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string text_;
    std::string message_;
};

// One callable function. Constructed once, shared for the life of the
// process and run from any PHP thread, possibly several at once.
class BridgeFunction {
public:
    virtual ~BridgeFunction() = default;
    // 'parameters' is always an object. The result must hold JSON values only.
    virtual nlohmann::json execute(const nlohmann::json &parameters) = 0;
};

// Turns results and errors into the reply JSON.
namespace BridgeResponse {
nlohmann::json success(nlohmann::json data);
nlohmann::json error(const std::string &code, const std::string &message,
                     nlohmann::json data = nlohmann::json::object());
nlohmann::json error(const BridgeError &error, nlohmann::json data = nlohmann::json::object());
// Compact JSON, or nothing when the value cannot be written (a number that
// is not finite, text that is not UTF-8); the failure is logged.
std::optional<std::string> toJSON(const nlohmann::json &value);
} // namespace BridgeResponse

// Compact JSON without logging; nothing when it cannot be written ('why'
// receives the reason).
std::optional<std::string> compactJSON(const nlohmann::json &value, std::string *why = nullptr);
// The same, "{}" when the value cannot be written: for event payloads, which
// are always delivered.
std::string jsonString(const nlohmann::json &value);

// Name -> function. Names match exactly; a later registration of a name
// replaces the earlier one, and nothing is ever removed.
class BridgeFunctionRegistry {
public:
    static BridgeFunctionRegistry &shared();

    void registerFunction(const std::string &name, std::shared_ptr<BridgeFunction> function);
    bool exists(const std::string &name);
    std::shared_ptr<BridgeFunction> get(const std::string &name);

private:
    BridgeFunctionRegistry() = default;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<BridgeFunction>> functions_;
};

// Lenient reading of parameters: a key that is missing or holds a value of
// another kind counts as absent.
namespace BridgeParams {
std::optional<std::string> string(const nlohmann::json &parameters, const char *key);
std::optional<double> number(const nlohmann::json &parameters, const char *key);
std::optional<bool> boolean(const nlohmann::json &parameters, const char *key);
const nlohmann::json *object(const nlohmann::json &parameters, const char *key);
const nlohmann::json *array(const nlohmann::json &parameters, const char *key);
// The integer part of a number, clamped to the range of int (also for
// infinities); NaN gives 0.
int truncatedInt(double value);
} // namespace BridgeParams

// Nesting depth accepted in parameter texts (as PHP's own decoder).
inline constexpr int kMaxParameterDepth = 512;

} // namespace ferro

extern "C" {
// Both arguments are lent. The reply is malloc'ed and freed by the caller.
__attribute__((visibility("default"))) char *FerrovaneCall(const char *name, const char *params);
__attribute__((visibility("default"))) int32_t FerrovaneCan(const char *name);
}
