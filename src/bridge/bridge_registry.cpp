/*
 * The C entry points PHP calls, with the registry, parameter readers and JSON replies behind them.
 * A call looks up the name, parses the parameter text, runs the function and returns its result as
 * a newly allocated JSON string. Failures after the lookup are turned into an error object with a
 * code, while a missing or unknown name gives null. The function map is the shared state, and its
 * lock is held for lookups and registration but not while a function runs.
 */
#include "bridge_registry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "console_log.h"
#include "ferro_app_entry.h" // the extension's declarations: a mismatch fails here

using json = nlohmann::json;

namespace ferro {

// ---- BridgeError -------------------------------------------------------------------------------

namespace {

struct ErrorText {
    const char *code;
    const char *prefix;
};

// Supplies the code and the opening words for each kind. unknownError leaves the switch for the
// last return, which also covers a value outside the enum.
ErrorText errorText(BridgeError::Kind kind)
{
    switch (kind) {
    case BridgeError::Kind::functionNotFound:
        return {"FUNCTION_NOT_FOUND", "Function '"};
    case BridgeError::Kind::invalidParameters:
        return {"INVALID_PARAMETERS", "Invalid parameters: "};
    case BridgeError::Kind::executionFailed:
        return {"EXECUTION_FAILED", "Function execution failed: "};
    case BridgeError::Kind::permissionDenied:
        return {"PERMISSION_DENIED", "Permission denied: "};
    case BridgeError::Kind::permissionRequired:
        return {"PERMISSION_REQUIRED", "Permission required: "};
    case BridgeError::Kind::unknownError:
        break;
    }
    return {"UNKNOWN_ERROR", "Unknown error: "};
}

} // namespace

// The message is put together once, here. For functionNotFound the prefix opens a quote that the
// suffix closes: the text "X" gives "Function 'X' not found in bridge registry".
BridgeError::BridgeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text))
{
    message_ = errorText(kind_).prefix + text_;
    if (kind_ == Kind::functionNotFound) {
        message_ += "' not found in bridge registry";
    }
}

std::string BridgeError::errorCode() const { return errorText(kind_).code; }

// ---- BridgeResponse ----------------------------------------------------------------------------

namespace BridgeResponse {

// A result goes out as it is, with no envelope around it; error replies are marked by their
// "status" member.
json success(json data) { return data; }

json error(const std::string &code, const std::string &message, json data)
{
    // Anything but an object is replaced, so a reader of an error reply can rely on "data" being
    // an object.
    if (!data.is_object()) {
        data = json::object();
    }
    return json{{"status", "error"}, {"code", code}, {"message", message}, {"data", std::move(data)}};
}

json error(const BridgeError &error, json data)
{
    // The qualified name is needed: the parameter called error hides the functions of that name.
    return BridgeResponse::error(error.errorCode(), error.message(), std::move(data));
}

namespace {

// The writer would print NaN and infinities as null without a word; such a
// result is a serialisation failure instead. Iterative, so that no nesting
// depth can exhaust the calling PHP thread's stack.
bool holdsNonFinite(const json &value)
{
    // Holds pointers into 'value', which is not changed during the walk, so they stay valid.
    // Objects and arrays push their children, and a scalar ends its branch.
    std::vector<const json *> stack{&value};
    while (!stack.empty()) {
        const json *v = stack.back();
        stack.pop_back();
        if (v->is_number_float() && !std::isfinite(v->get<double>())) {
            return true;
        }
        if (v->is_structured()) {
            for (const auto &child : *v) {
                stack.push_back(&child);
            }
        }
    }
    return false;
}

} // namespace

// Like compactJSON(), but writes the reason for a failure to the console. The caller gets none and
// has to choose another reply.
std::optional<std::string> toJSON(const json &value)
{
    std::string why;
    std::optional<std::string> text = compactJSON(value, &why);
    if (!text) {
        consoleLog("❌ Failed to serialize bridge response: " + why);
    }
    return text;
}

} // namespace BridgeResponse

// Gives none for a number that is not finite, for text that is not UTF-8 and for any other
// exception while writing. 'why' may be null when the caller does not need the reason.
std::optional<std::string> compactJSON(const json &value, std::string *why)
{
    try {
        if (BridgeResponse::holdsNonFinite(value)) {
            if (why) {
                *why = "a number is not finite";
            }
            return std::nullopt;
        }
        // Strict: text that is not UTF-8 throws rather than going out broken.
        return value.dump();
    } catch (const std::exception &e) {
        if (why) {
            *why = e.what();
        }
    } catch (...) {
        if (why) {
            *why = "unknown error";
        }
    }
    return std::nullopt;
}

// For callers that must have some JSON text: a value that cannot be written becomes an empty
// object, and the reason is dropped.
std::string jsonString(const json &value) { return compactJSON(value).value_or("{}"); }

// ---- BridgeFunctionRegistry --------------------------------------------------------------------

BridgeFunctionRegistry &BridgeFunctionRegistry::shared()
{
    // Never destroyed: PHP threads may still call in while the process exits.
    static BridgeFunctionRegistry *registry = new BridgeFunctionRegistry;
    return *registry;
}

void BridgeFunctionRegistry::registerFunction(const std::string &name, std::shared_ptr<BridgeFunction> function)
{
    std::lock_guard<std::mutex> lock(lock_);
    // A name registered twice keeps the later function. A call already running on the earlier one
    // holds its own shared_ptr, so that object lives until the call ends.
    functions_[name] = std::move(function);
    consoleLog("🔌 Registered bridge function: " + name);
}

bool BridgeFunctionRegistry::exists(const std::string &name)
{
    std::lock_guard<std::mutex> lock(lock_);
    return functions_.find(name) != functions_.end();
}

// Hands out shared ownership, so the function can be used after the lock is released. An unknown
// name gives null.
std::shared_ptr<BridgeFunction> BridgeFunctionRegistry::get(const std::string &name)
{
    std::lock_guard<std::mutex> lock(lock_);
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : it->second;
}

// ---- BridgeParams ------------------------------------------------------------------------------

namespace BridgeParams {

namespace {
// The pointer leads into 'parameters' and is valid only as long as that object lives unchanged. It
// is null when the key is missing or the parameters are not an object.
const json *member(const json &parameters, const char *key)
{
    if (!parameters.is_object()) {
        return nullptr;
    }
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : &*it;
}
} // namespace

std::optional<std::string> string(const json &parameters, const char *key)
{
    const json *v = member(parameters, key);
    return v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

// Takes JSON integers as well as fractions. The text "5" or the value true is not converted and
// gives none, as with the other readers, which accept just their own type.
std::optional<double> number(const json &parameters, const char *key)
{
    const json *v = member(parameters, key);
    return v && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
}

std::optional<bool> boolean(const json &parameters, const char *key)
{
    const json *v = member(parameters, key);
    return v && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

const json *object(const json &parameters, const char *key)
{
    const json *v = member(parameters, key);
    return v && v->is_object() ? v : nullptr;
}

const json *array(const json &parameters, const char *key)
{
    const json *v = member(parameters, key);
    return v && v->is_array() ? v : nullptr;
}

// Cuts towards zero: 2.9 gives 2 and -2.9 gives -2. NaN gives 0, and values beyond the range,
// infinities included, give the nearest limit.
int truncatedInt(double value)
{
    // Casting a double outside int's range is undefined: clamp first.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(std::trunc(value));
}

} // namespace BridgeParams

// ---- the C entry points ------------------------------------------------------------------------

namespace {

// Derived from std::exception, so that the handler in parseParameters() reports it like a syntax
// error.
struct TooDeep : std::exception {
    const char *what() const noexcept override { return "nesting deeper than 512 levels"; }
};

// Parses a parameter text: an object, or an array (dropped: the function
// gets no parameters). Anything else is an error text.
struct Parsed {
    // Starts as an empty object, so functions receive an object even when no parameters or an
    // array came in.
    json parameters = json::object();
    std::optional<std::string> error;
};

Parsed parseParameters(const char *text)
{
    Parsed out;
    // No text at all is a call without parameters. It has to be caught here, as the parser would
    // reject an empty text.
    if (!text || text[0] == '\0') {
        return out;
    }
    try {
        json value = json::parse(text, [](int depth, json::parse_event_t event, json &) {
            // 'depth' counts the containers already open around this one.
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                depth >= kMaxParameterDepth) {
                // Returning false would merely drop the container and let the parse succeed
                // without it; throwing stops the parse and rejects the text. The outermost
                // container has depth 0, so with a limit of 512 the 513th level is the first
                // refused.
                throw TooDeep();
            }
            return true;
        });
        if (value.is_object()) {
            out.parameters = std::move(value);
        } else if (!value.is_array()) {
            out.error = "the top level is not an object or an array";
        }
    } catch (const std::exception &e) {
        // The parser quotes the bytes it stopped at, which may be the very
        // bytes that are not UTF-8: replace those, or the error reply itself
        // could not be written.
        out.error = json::parse(json(e.what()).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
    }
    return out;
}

// The parameters as the call log shows them: compact, cut when long.
std::string renderForLog(const json &parameters)
{
    // A text of 3000 bytes is logged as its first 2048 bytes followed by the total, 3000. The full
    // size is read before the cut, because resize() changes it.
    constexpr std::size_t kMax = 2048;
    std::string text = parameters.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > kMax) {
        std::size_t total = text.size();
        text.resize(kMax);
        text += "… (" + std::to_string(total) + " bytes)";
    }
    return text;
}

// strdup() allocates with malloc, so whoever receives the pointer has to release it with free().
// Without a text the reply is null.
char *copyOut(const std::optional<std::string> &text) { return text ? strdup(text->c_str()) : nullptr; }

// Null means there was no function to run or no reply could be written; other failures come back
// as error JSON. The name is checked before the parameters, so an unknown function gives null even
// when its JSON is broken.
char *call(const char *namePointer, const char *params)
{
    if (!namePointer) {
        consoleLog("❌ FerrovaneCall: Missing function name");
        return nullptr;
    }
    const std::string name(namePointer);
    auto &registry = BridgeFunctionRegistry::shared();
    if (!registry.exists(name)) {
        consoleLog("❌ FerrovaneCall: Function '" + name + "' not found");
        return nullptr;
    }
    Parsed parsed = parseParameters(params);
    if (parsed.error) {
        return copyOut(BridgeResponse::toJSON(
            BridgeResponse::error("INVALID_JSON", "Failed to parse parameters JSON: " + *parsed.error)));
    }
    consoleLog("🚀 FerrovaneCall('" + name + "') with parameters: " + renderForLog(parsed.parameters));
    // The shared_ptr keeps the object alive through execute(), even if the name is registered anew
    // meanwhile. The registry is not locked by then, so the function may use it itself.
    std::shared_ptr<BridgeFunction> function = registry.get(name);
    if (!function) {
        consoleLog("❌ FerrovaneCall: Function '" + name + "' disappeared between checks");
        return nullptr;
    }
    json result;
    try {
        result = BridgeResponse::success(function->execute(parsed.parameters));
    } catch (const BridgeError &error) {
        consoleLog("⚠️ FerrovaneCall('" + name + "') failed: " + error.message());
        return copyOut(BridgeResponse::toJSON(BridgeResponse::error(error)));
    } catch (const std::exception &e) {
        consoleLog("❌ FerrovaneCall('" + name + "') unexpected error: " + e.what());
        return copyOut(BridgeResponse::toJSON(
            BridgeResponse::error("UNKNOWN_ERROR", std::string("Unexpected error: ") + e.what())));
    } catch (...) {
        consoleLog("❌ FerrovaneCall('" + name + "') unexpected error: unknown");
        return copyOut(BridgeResponse::toJSON(BridgeResponse::error("UNKNOWN_ERROR", "Unexpected error: unknown")));
    }
    // Running well does not mean the result can be written: a NaN in it fails here, and the caller
    // gets SERIALIZATION_ERROR in place of the result.
    std::optional<std::string> text = BridgeResponse::toJSON(result);
    if (!text) {
        return copyOut(BridgeResponse::toJSON(
            BridgeResponse::error("SERIALIZATION_ERROR", "Failed to serialize response to JSON")));
    }
    consoleLog("✅ FerrovaneCall('" + name + "') succeeded");
    return copyOut(text);
}

} // namespace

} // namespace ferro

// No exception may cross into the extension's C code.
extern "C" char *FerrovaneCall(const char *name, const char *params)
{
    try {
        return ferro::call(name, params);
    } catch (...) {
        // Only the plumbing can get here (memory exhausted while logging or
        // copying); PHP gets null, as for no reply.
        return nullptr;
    }
}

// Answers 1 or 0 without running or creating anything. A null name, or an exception during the
// lookup or logging, counts as no.
extern "C" int32_t FerrovaneCan(const char *name)
{
    if (!name) {
        return 0;
    }
    try {
        bool found = ferro::BridgeFunctionRegistry::shared().exists(name);
        ferro::consoleLog(std::string("🔍 FerrovaneCan('") + name + "'): " + (found ? "YES" : "NO"));
        return found ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
