// Live numbers by id, written by gesture areas (a pan offset, a pinch scale)
// and read by other nodes through "__sv:" expressions in their animation
// properties, so that one element follows another's gesture frame by frame
// without a round trip through PHP. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ferro {

class SharedValueStore {
public:
    using Observer = std::function<void(int64_t id, double value)>;
    using Token = uint64_t;

    static SharedValueStore &shared();

    // The stored number, 0 for an id never written.
    double value(int64_t id) const;
    bool has(int64_t id) const { return values_.contains(id); }
    const std::unordered_map<int64_t, double> &values() const { return values_; }

    // Stores and notifies, also when the number is unchanged.
    void set(int64_t id, double v);
    // Stores and notifies only when nothing is stored or the number differs.
    void seed(int64_t id, double v);

    // Observers of one id hear only writes to it: a pan writes at pointer
    // rate, and only the few nodes bound to its id need to hear.
    Token observe(int64_t id, Observer observer);
    void unobserve(Token token);

    // The value of a shared-value expression, or none when the text is not
    // one ("__sv:" then an integer id). See evaluateExpression.
    std::optional<double> evaluate(std::string_view expression, double initial = 0) const;

private:
    void notify(int64_t id, double v);

    std::unordered_map<int64_t, double> values_;
    struct Entry {
        Token token;
        Observer observer;
    };
    // By id, so a write costs its own observers only, however many nodes
    // listen to other ids.
    std::unordered_map<int64_t, std::vector<Entry>> observers_;
    std::unordered_map<Token, int64_t> observedIds_;
    Token next_ = 1;
};

// The id an expression reads ("__sv:ID|..."), or none when it is not an
// expression. Lets a bound node observe just that id.
std::optional<int64_t> expressionId(std::string_view expression);

// "__sv:ID" followed by operations, each after a "|": "interp:a,b:c,d" maps
// [a, b] onto [c, d] (c at or below a, d at or above b), "clamp:lo,hi",
// "mul:k", "add:k". Empty pieces are dropped; an operation with another
// name, another number of arguments or arguments that are not numbers is
// skipped, so a malformed binding degrades rather than breaks. The running
// value starts as the stored number of the id, or 'initial' when nothing is
// stored. No spaces anywhere.
std::optional<double> evaluateExpression(std::string_view expression, double initial,
                                         const std::function<std::optional<double>(int64_t)> &lookup);

} // namespace ferro
