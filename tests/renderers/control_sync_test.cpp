// The controls' value synchronisation from tables of scripts on a manual
// clock: each step is a user change, a published value, time passing, a
// focus change, a submit, an input-method composition or the widget going;
// each script gives the events written and the value the widget shows at
// the end. Also the character cut of "max_length".
//
// Steps: "u:V" user value, "p:V" published value, "t:N" N ms pass,
// "in" / "out" focus enters / leaves, "s" submit (text) or flush (others),
// "c+" / "c-" composition starts / ends, "d" the widget goes,
// "r:N" rebound to node N.
// Events: "change:V" (text, toggle, checkbox, slider), "submit:V",
// "focus"; a callback id or node id other than the usual shows as "@cb/node".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control_sync.h"
#include "grapheme_cut.h"
#include "text_input_sync.h"

namespace ferro {
namespace {

// Every run starts on this node, so a node id appears in an expected event only after a rebind, as
// in "change:newer@3/9".
constexpr uint32_t kNode = 7;
// Differs from the submit id so that a report sent under the wrong callback becomes visible: a
// change sent under 4 would read "change:ab@4/7". Rows that want no callback pass 0 instead.
constexpr int64_t kOnChange = 3;
constexpr int64_t kOnSubmit = 4;

// Cuts a script at its bars: "p:|u:a" gives "p:" and "u:a". There is no escape, so a value cannot
// contain a bar. Two bars in a row give an empty step, which the runners reject as a bad step.
std::vector<std::string> splitSteps(const std::string &script)
{
    std::vector<std::string> steps;
    std::string cur;
    for (char c : script) {
        if (c == '|') {
            steps.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last step has no bar after it and is added here. A bar at the very end adds no step, and
    // an empty script gives none.
    if (!cur.empty()) {
        steps.push_back(cur);
    }
    return steps;
}

// Returns the empty string when both ids are the usual ones, which keeps the expected lists short.
// A mismatch in either id prints both, so a failure shows where the event really went.
std::string tag(uint32_t cb, uint32_t node, uint32_t wantCb)
{
    if (cb == wantCb && node == kNode) {
        return "";
    }
    return "@" + std::to_string(cb) + "/" + std::to_string(node);
}

// ---- text ------------------------------------------------------------------------

struct TextCase {
    const char *name;
    // Used twice: once when the field is built and again before each published value.
    TextSyncSettings settings;
    const char *script;
    // Compared as a whole and in order, so an extra, missing or swapped event fails the row.
    std::vector<std::string> events;
    // The last text put in the widget, whether typed by the user or set through the show hook.
    std::string shown;
};

// The defaults describe a field with both callbacks, no length limit and no kept focus, so a row
// names only what it tests. Arguments are positional: a row that sets the callbacks must also
// spell out the wait, the limit and the focus flag before them.
TextSyncSettings text(SyncMode mode, int64_t debounceMs = 300, int64_t maxLength = 0, bool keepFocus = false,
                      int64_t onChange = kOnChange, int64_t onSubmit = kOnSubmit)
{
    TextSyncSettings s;
    s.sync = SyncSettings{onChange, mode, debounceMs};
    s.maxLength = maxLength;
    s.keepFocusOnSubmit = keepFocus;
    s.onSubmit = onSubmit;
    return s;
}

// Runs one script against a real TextInputSync and records what it writes. The hooks capture the
// address of this object, so it must stay in place while the sync lives. Members are destroyed in
// reverse order: the sync goes first, and an edit it flushes on the way out still finds the event
// list, the shown text and the clock alive.
struct TextRun {
    ManualSyncClock clock;
    std::vector<std::string> events;
    std::string shown;
    // Held by pointer so that step "d" can destroy it in the middle of a script while the clock
    // and the records stay for the checks.
    std::unique_ptr<TextInputSync> sync;

    explicit TextRun(const TextSyncSettings &settings)
    {
        sync = std::make_unique<TextInputSync>(clock,
                                               TextInputSync::Hooks{
                                                   .sendText =
                                                       [this](uint32_t cb, uint32_t node, const std::string &v) {
                                                           events.push_back("change:" + v + tag(cb, node, kOnChange));
                                                       },
                                                   .sendSubmit =
                                                       [this](uint32_t cb, uint32_t node, const std::string &v) {
                                                           events.push_back("submit:" + v + tag(cb, node, kOnSubmit));
                                                       },
                                                   .show = [this](const std::string &v) { shown = v; },
                                                   .focus = [this] { events.push_back("focus"); },
                                               },
                                               kNode);
        // Settings are in place before the first step, so a script may begin with typing as well
        // as with a published value.
        sync->configure(settings);
    }

    // The settings are passed again because each "p:" step configures the field anew; callers hand
    // in the same ones they built the run with.
    void run(const std::string &script, const TextSyncSettings &settings)
    {
        for (const std::string &step : splitSteps(script)) {
            // The value follows the two-character prefix. A bare "p:" or "u:" gives the empty
            // text, which is a real value here: it stands for a cleared field.
            const std::string arg = step.size() > 2 ? step.substr(2) : "";
            if (step.rfind("u:", 0) == 0) {
                // The widget already shows the keystroke when the sync hears of it, so this comes
                // first. With a limit of 5, "abcdef" is put here and the sync then shows "abcde";
                // in the other order the uncut text would overwrite the cut one and the row would
                // fail.
                shown = arg;
                sync->userChanged(arg);
            } else if (step.rfind("p:", 0) == 0 || step == "p:") {
                // Models a PHP build, which brings settings and value together. Repeating
                // unchanged settings must therefore not disturb an edit or a wait in progress.
                sync->configure(settings);
                sync->published(arg);
            } else if (step.rfind("t:", 0) == 0) {
                // Fires what falls due within the span. "t:0" is useful too: it lets work queued
                // for the next turn run, which is how the refocus after a submit becomes visible.
                clock.advance(std::stoll(arg));
            } else if (step == "in") {
                // Besides opening an edit, this decides whether a clear may take the focus back:
                // with keep focus on, "p:abc|in|p:|t:0" gives a "focus" event, while the same
                // script without "in" gives none.
                sync->focusChanged(true);
            } else if (step == "out") {
                // Leaving flushes a waiting edit in blur and debounce. A second "in|out" with
                // nothing typed between must add no event.
                sync->focusChanged(false);
            } else if (step == "s") {
                // The waiting edit goes out before the submit, so PHP has the text when the submit
                // arrives: "u:ab|t:100|s" under a 300 ms wait gives "change:ab", then "submit:ab",
                // and the old wait adds nothing later.
                sync->submit();
            } else if (step == "c+") {
                // Until "c-", typed and published values are held back: "c+|u:k|u:ka|c-" reports
                // only "ka", not the half-composed "k".
                sync->setComposing(true);
            } else if (step == "c-") {
                sync->setComposing(false);
            } else if (step == "d") {
                // Leaves a null pointer behind, so only "t:" steps may follow in a script. The
                // destructor is what flushes the waiting edit.
                sync.reset();
            } else if (step.rfind("r:", 0) == 0) {
                sync->rebind(uint32_t(std::stoul(arg)));
            } else {
                // Records a failure without stopping, so a misspelt step cannot pass silently and
                // the remaining steps still run.
                ADD_FAILURE() << "bad step " << step;
            }
        }
    }
};

// The spelling of "p:" with an empty value: "p:" alone.
const std::vector<TextCase> &textCases()
{
    // Built once, on the first call, so the returned reference stays valid. The race rows turn on
    // telling PHP's answers from its own changes. In the upper-casing row, "a" and "ab" are sent;
    // "A" and "AB" are new to the field, so each is adopted and reported. The second "A" and "AB"
    // merely answer those two reports and are dropped; adopting them again would send the field
    // round in a loop. A value counts as in flight for one second, so after "t:1001" a published
    // "a" is taken as PHP's own.
    static const std::vector<TextCase> cases{
        // Appearance.
        {"appear live reports a non-empty value once", text(SyncMode::live), "p:hi", {"change:hi"}, "hi"},
        {"appear blur sends nothing", text(SyncMode::blur), "p:hi|t:1000", {}, "hi"},
        {"appear debounce reports after the wait", text(SyncMode::debounce), "p:hi|t:299", {}, "hi"},
        {"appear debounce at the wait", text(SyncMode::debounce), "p:hi|t:300", {"change:hi"}, "hi"},
        {"appear empty sends nothing in any mode", text(SyncMode::live), "p:", {}, ""},
        // Live typing and PHP's echo.
        {"live: each keystroke reports the whole text",
         text(SyncMode::live),
         "p:|u:h|u:he|p:h|p:he",
         {"change:h", "change:he"},
         "he"},
        {"live: a new PHP value is shown and reported back",
         text(SyncMode::live),
         "p:|u:a|p:a|p:XY",
         {"change:a", "change:XY"},
         "XY"},
        {"php repeating its old value keeps the user's text",
         text(SyncMode::live),
         "p:old|u:new|p:old",
         {"change:old", "change:new"},
         "new"},
        // Races: values in flight.
        {"echo of an older keystroke is stale, not adopted",
         text(SyncMode::live),
         "p:|u:a|u:ab|u:abc|p:a|p:ab|p:abc",
         {"change:a", "change:ab", "change:abc"},
         "abc"},
        {"two values in flight, replies coalesced",
         text(SyncMode::live),
         "p:|u:a|u:ab|p:ab",
         {"change:a", "change:ab"},
         "ab"},
        {"upper-casing PHP converges: stale answers to adopted values are dropped",
         text(SyncMode::live),
         "p:|u:a|u:ab|p:A|p:AB|p:A|p:AB",
         {"change:a", "change:ab", "change:A", "change:AB"},
         "AB"},
        {"an in-flight value expires after a second: PHP's later return to it wins",
         text(SyncMode::live),
         "p:|u:a|u:ab|t:1001|p:a",
         {"change:a", "change:ab", "change:a"},
         "a"},
        {"an unchanged build that shows the last sent text answers all: PHP's next change wins at once",
         text(SyncMode::live),
         "p:x|u:a|u:x|p:x|p:a",
         {"change:x", "change:a", "change:x", "change:a"},
         "a"},
        {"a PHP clear to the empty text after typing is adopted",
         text(SyncMode::live),
         "p:|u:a|u:ab|p:ab|p:",
         {"change:a", "change:ab", "change:"},
         ""},
        // Blur.
        {"blur: typing sends nothing, leaving sends the final text once, leaving again nothing",
         text(SyncMode::blur),
         "p:|in|u:a|u:ab|out|in|out",
         {"change:ab"},
         "ab"},
        {"blur: PHP publishing exactly the waiting text adopts it silently",
         text(SyncMode::blur),
         "p:|in|u:abc|p:abc|out",
         {},
         "abc"},
        {"blur: PHP's echo of the sent text leaves further typing alone",
         text(SyncMode::blur),
         "p:|in|u:ab|out|in|u:abc|p:ab|out",
         {"change:ab", "change:abc"},
         "abc"},
        {"blur: a different PHP value while an edit waits wins",
         text(SyncMode::blur),
         "p:|in|u:abc|p:zz|out",
         {},
         "zz"},
        // Debounce and its minimum.
        {"debounce: a burst reports once, one wait after the last change",
         text(SyncMode::debounce, 300),
         "p:|u:a|t:100|u:ab|t:100|u:abc|t:299",
         {},
         "abc"},
        {"debounce: the burst's report",
         text(SyncMode::debounce, 300),
         "p:|u:a|t:100|u:ab|t:100|u:abc|t:300",
         {"change:abc"},
         "abc"},
        {"debounce below the minimum waits 50 ms (not yet at 49)",
         text(SyncMode::debounce, 10),
         "p:|u:a|t:49",
         {},
         "a"},
        {"debounce below the minimum waits 50 ms", text(SyncMode::debounce, 10), "p:|u:a|t:50", {"change:a"}, "a"},
        {"debounce negative waits the minimum", text(SyncMode::debounce, -5), "p:|u:a|t:50", {"change:a"}, "a"},
        {"debounce: leaving before the wait sends once, the cancelled wait nothing",
         text(SyncMode::debounce, 300),
         "p:|in|u:ab|t:100|out|t:1000",
         {"change:ab"},
         "ab"},
        // Mode names are exact.
        {"Debounce spelt with a capital is live", text(parseSyncMode("Debounce")), "p:|u:a", {"change:a"}, "a"},
        {"BLUR is live", text(parseSyncMode("BLUR")), "p:|u:a", {"change:a"}, "a"},
        {"empty mode is live", text(parseSyncMode("")), "p:|u:a", {"change:a"}, "a"},
        // Submit.
        {"submit in debounce before the wait: flush, then submit with the same text",
         text(SyncMode::debounce, 300),
         "p:|in|u:ab|t:100|s|t:1000",
         {"change:ab", "submit:ab"},
         "ab"},
        {"submit with nothing pending sends the submit alone",
         text(SyncMode::live),
         "p:|in|u:a|s",
         {"change:a", "submit:a"},
         "a"},
        {"submit without on_submit still flushes",
         text(SyncMode::blur, 300, 0, false, kOnChange, 0),
         "p:|in|u:ab|s",
         {"change:ab"},
         "ab"},
        {"keep focus: submit refocuses on the next turn; PHP's clear adopts and refocuses",
         text(SyncMode::live, 300, 0, true),
         "p:|in|u:ab|s|t:0|p:ab|p:|t:0",
         {"change:ab", "submit:ab", "focus", "change:", "focus"},
         ""},
        {"keep focus: PHP's empty while the last sent is empty neither adopts nor focuses",
         text(SyncMode::live, 300, 0, true),
         "p:x|in|u:|p:|t:0",
         {"change:x", "change:"},
         ""},
        {"keep focus: a clear after the user moved to another field steals no focus",
         text(SyncMode::live, 300, 0, true),
         "p:|in|u:ab|s|t:0|p:ab|out|p:|t:0",
         {"change:ab", "submit:ab", "focus", "change:"},
         ""},
        {"keep focus: a clear of a field never focused steals no focus",
         text(SyncMode::live, 300, 0, true),
         "p:abc|p:|t:0",
         {"change:abc", "change:"},
         ""},
        {"keep focus: a clear of the focused field keeps the focus without a submit",
         text(SyncMode::live, 300, 0, true),
         "p:abc|in|p:|t:0",
         {"change:abc", "change:", "focus"},
         ""},
        // max_length in characters.
        {"max length 5: a sixth character is cut, the cut reported twice",
         text(SyncMode::live, 300, 5),
         "p:|u:abcde|u:abcdef",
         {"change:abcde", "change:abcde", "change:abcde"},
         "abcde"},
        {"max length: a longer PHP value is shown cut and reported; its echo then does nothing",
         text(SyncMode::live, 300, 3),
         "p:|p:abcdef|p:abc",
         {"change:abc", "change:abc"},
         "abc"},
        {"max length 3: an emoji with a skin tone counts as one character",
         text(SyncMode::live, 300, 3),
         "p:|u:\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
         "ab|u:\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
         "abc",
         {"change:\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
          "ab",
          "change:\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
          "ab",
          "change:\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
          "ab"},
         "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
         "ab"},
        {"max length 2: a letter with two combining accents is one character",
         text(SyncMode::live, 300, 2),
         "p:|u:e\xCC\x81\xCC\xA3x|u:e\xCC\x81\xCC\xA3xy",
         {"change:e\xCC\x81\xCC\xA3x", "change:e\xCC\x81\xCC\xA3x", "change:e\xCC\x81\xCC\xA3x"},
         "e\xCC\x81\xCC\xA3x"},
        {"max length in blur: the cut is shown, reported at the flush",
         text(SyncMode::blur, 300, 2),
         "p:|in|u:abc|out",
         {"change:ab"},
         "ab"},
        // No callback.
        {"no on_change: the field still changes, nothing is written",
         text(SyncMode::live, 300, 0, false, 0, 0),
         "p:x|u:xy|s|p:q",
         {},
         "q"},
        // Input-method composition.
        {"composing: a published value waits for the commit",
         text(SyncMode::live),
         "p:|in|c+|p:php|c-",
         {"change:php"},
         "php"},
        {"composing: the committed text is reported once at the end",
         text(SyncMode::live),
         "p:|in|c+|u:k|u:ka|c-",
         {"change:ka"},
         "ka"},
        // The widget goes; it is rebound.
        {"a pending debounced value is flushed when the widget goes; no timer fires later",
         text(SyncMode::debounce, 300),
         "p:|u:ab|d|t:1000",
         {"change:ab"},
         "ab"},
        {"blur: the edit is sent when the widget goes while it has the focus, not lost",
         text(SyncMode::blur),
         "p:|in|u:ab|d",
         {"change:ab"},
         "ab"},
        {"blur: a widget going with nothing edited sends nothing", text(SyncMode::blur), "p:ab|in|d", {}, "ab"},
        {"a rebound widget reports its pending edit under the old id, then starts fresh",
         text(SyncMode::blur),
         "p:|in|u:ab|r:9|p:new",
         {"change:ab"},
         "new"},
    };
    return cases;
}

TEST(TextInputSyncScripts, Table)
{
    for (const TextCase &c : textCases()) {
        SCOPED_TRACE(c.name);
        // Each row gets a new clock and a new field, so no timer or value in flight carries over
        // from the row before.
        TextRun run(c.settings);
        run.run(c.script, c.settings);
        // Both checks are non-fatal, so one bad row does not hide the results of those after it.
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(run.shown, c.shown);
        // The pointer is null only when the script held a "d" step. No timer may then remain,
        // since its callback would belong to a field that no longer exists.
        if (!run.sync) {
            EXPECT_EQ(run.clock.pendingTimers(), 0u) << "a timer outlives the field";
        }
    }
}

TEST(TextInputSyncScripts, RebindTagsTheOldId)
{
    // Blur leaves "ab" unsent while the field has the focus, so the rebind itself has to send it.
    const TextSyncSettings s = text(SyncMode::blur);
    TextRun run(s);
    // "ab" leaves under node 7 and carries no suffix. "new" is then the first value of node 9 and,
    // in blur, is shown without a report. "newer" is sent on leaving, although no second "in"
    // followed the rebind.
    run.run("p:|in|u:ab|r:9|p:new|u:newer|out", s);
    // The pending edit goes to node 7, the new identity's to node 9.
    EXPECT_EQ(run.events, (std::vector<std::string>{"change:ab", "change:newer@3/9"}));
}

// Typing "hello wörld" at 20 ms per key while PHP answers each event
// 30 ms later, one at a time (its answers queue behind each other): the
// field ends with the typed text, PHP's last event carries it, and each
// keystroke gives one event.
TEST(TextInputSyncScripts, TypingFasterThanThePhpRoundTripConverges)
{
    // All three are longer than the 20 ms between keys, so answers fall further behind with each
    // one. At 90 ms the last key, typed at 200, is answered at 990. That lag of 790 ms stays below
    // the second for which a value counts as in flight; a much slower PHP would bring expiry into
    // the test.
    for (const int64_t phpMs : {30, 50, 90}) {
        SCOPED_TRACE(phpMs);
        const TextSyncSettings s = text(SyncMode::live);
        TextRun run(s);
        // The first build publishes an empty value, which sends nothing, so the events that follow
        // come from the keys alone.
        run.sync->published("");
        const std::vector<std::string> typed{"h",
                                             "he",
                                             "hel",
                                             "hell",
                                             "hello",
                                             "hello ",
                                             "hello w",
                                             "hello w\xC3\xB6",
                                             "hello w\xC3\xB6r",
                                             "hello w\xC3\xB6rl",
                                             "hello w\xC3\xB6rld"};
        // Each event gets its send time; PHP serves them in order, one at a
        // time, publishing the text it was sent phpMs after it took it.
        std::vector<int64_t> sentAt;
        // Also the index of the next event to answer, since answers go out strictly in order.
        std::size_t answered = 0;
        // The time of PHP's last answer; it cannot take the next event before then.
        int64_t phpFreeAt = 0;
        std::size_t keyIndex = 0;
        // One turn per millisecond. The slowest run is answered by 990, so the remaining turns
        // would expose a late or repeating event.
        for (int64_t t = 0; t <= 3000; ++t) {
            // Key i is due at 20 times i, so the eleven keys fall at 0 to 200.
            if (keyIndex < typed.size() && t == int64_t(keyIndex) * 20) {
                run.shown = typed[keyIndex];
                run.sync->userChanged(typed[keyIndex]);
                ++keyIndex;
            }
            // Stamps whatever was written since the last look, not just the keystroke's report. An
            // echo adopted by mistake would thus enter PHP's queue, be answered as well, and upset
            // the counts at the end.
            while (sentAt.size() < run.events.size()) {
                sentAt.push_back(t);
            }
            // An answer needs the event sent, PHP free, and then phpMs of work. At 30 ms the first
            // event, sent at 0, is answered at 30; the second, sent at 20, waits for PHP until 30
            // and is answered at 60.
            if (answered < sentAt.size() && t >= std::max(phpFreeAt, sentAt[answered]) + phpMs) {
                // Cutting off the prefix leaves exactly the text sent. That holds because this run
                // has no submit and no rebind, so events carry neither another prefix nor an id
                // suffix.
                run.sync->published(run.events[answered].substr(std::string("change:").size()));
                phpFreeAt = t;
                ++answered;
            }
            // Comes last so that the field's clock reads t during the whole turn.
            run.clock.advance(1);
        }
        EXPECT_EQ(run.shown, "hello w\xC3\xB6rld");
        // The sync's own idea of the text must agree with the widget, or the next comparison with
        // a published value would start from the wrong text.
        EXPECT_EQ(run.sync->text(), "hello w\xC3\xB6rld");
        // Fatal, because taking the last element of an empty vector is undefined.
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back(), "change:hello w\xC3\xB6rld");
        EXPECT_EQ(run.events.size(), typed.size());
        // Proves that each echo was delivered, so the final text was checked after the last answer
        // and not before it.
        EXPECT_EQ(answered, run.events.size());
    }
}

// An app that only listens: 5,000 keys typed live, 1 ms apart, and PHP
// never publishes another "value". The record of values in flight stays
// small and empties one second after the last key, with no build.
TEST(TextInputSyncScripts, InFlightRecordIsBoundedAndExpires)
{
    const TextSyncSettings s = text(SyncMode::live);
    TextRun run(s);
    run.sync->published("");
    std::string typed;
    std::size_t most = 0;
    for (int key = 0; key < 5000; ++key) {
        // The text grows by one letter per key, so no two values are equal and none can share an
        // entry in the record.
        typed += char('a' + key % 26);
        run.sync->userChanged(typed);
        // Read straight after the key, before time passes and entries can expire.
        most = std::max(most, run.sync->core().inFlight());
        run.clock.advance(1);
    }
    EXPECT_EQ(run.events.size(), 5000u);
    // Time alone would not give this bound: at one key per millisecond about a thousand values are
    // younger than a second, so the record must also be limited in number.
    EXPECT_LE(most, 32u);
    // Without a lower bound, a record that kept nothing would pass, and stale echoes would then be
    // adopted.
    EXPECT_GE(most, 2u) << "values in flight are still kept";
    // The last key came at 4999 and the loop left the clock at 5000. This brings it to exactly
    // 1000 ms after that key, where the entry still lives; the 2 ms below take it past the limit.
    run.clock.advance(999);
    EXPECT_GT(run.sync->core().inFlight(), 0u) << "the last key's entry lives its second";
    run.clock.advance(2);
    EXPECT_EQ(run.sync->core().inFlight(), 0u);
    // Expiry has to leave no timer running once the record is empty, or an idle field would keep
    // waking the clock.
    EXPECT_EQ(run.clock.pendingTimers(), 0u);

    // A few keys, no build at all: gone after their second all the same.
    run.sync->userChanged(typed + "!");
    run.sync->userChanged(typed + "!!");
    EXPECT_EQ(run.sync->core().inFlight(), 2u);
    run.clock.advance(1001);
    EXPECT_EQ(run.sync->core().inFlight(), 0u);
    // And PHP's later return to one of them is its own value.
    run.sync->published(typed + "!");
    // The keys above were given to the sync directly, so nothing but the show hook sets this text.
    // The check passes only if the value was really adopted, not dropped as an old echo.
    EXPECT_EQ(run.shown, typed + "!");
}

// ---- booleans and numbers ----------------------------------------------------------

struct ValueCase {
    const char *name;
    const char *script;
    std::vector<std::string> events;
    // Holds the printed form, so numbers are compared with the precision of the print function.
    std::string shown;
    // A row that leaves this out runs live with the usual callback; the rows about modes or a
    // missing callback add their own as a fifth entry.
    SyncSettings settings = {kOnChange, SyncMode::live, 300};
};

// The counterpart of the text runner for single values. The script stays text: parse turns a
// step's value into T, and print turns what the control sends or shows back into text for
// comparison.
template <typename T>
struct ValueRun {
    ManualSyncClock clock;
    std::vector<std::string> events;
    std::string shown;
    std::unique_ptr<ControlSync<T>> sync;
    std::function<T(const std::string &)> parse;
    std::function<std::string(const T &)> print;

    ValueRun(typename ControlSync<T>::Rules rules, std::function<T(const std::string &)> p,
             std::function<std::string(const T &)> pr, const SyncSettings &settings)
        : parse(std::move(p)), print(std::move(pr))
    {
        // The adopted hook is left null, as these controls have nothing further to do when a
        // published value is taken over. As in the text runner, the hooks capture this object, so
        // it must not move.
        sync = std::make_unique<ControlSync<T>>(
            clock, std::move(rules),
            typename ControlSync<T>::Hooks{
                .send = [this](uint32_t cb, uint32_t node,
                               const T &v) { events.push_back("change:" + print(v) + tag(cb, node, kOnChange)); },
                .show = [this](const T &v) { shown = print(v); },
                .adopted = nullptr,
            },
            kNode);
        // Applied once only; unlike the text runner, a "p:" step here does not configure again.
        sync->configure(settings);
    }

    void run(const std::string &script)
    {
        for (const std::string &step : splitSteps(script)) {
            const std::string arg = step.size() > 2 ? step.substr(2) : "";
            if (step.rfind("u:", 0) == 0) {
                // Going through parse and print gives the same spelling as the show hook, so
                // "5000.53" is recorded as "5000.5" whichever side set it.
                shown = print(parse(arg));
                sync->userChanged(parse(arg));
            } else if (step.rfind("p:", 0) == 0) {
                sync->published(parse(arg));
            } else if (step.rfind("t:", 0) == 0) {
                clock.advance(std::stoll(arg));
            } else if (step == "s") {
                // Stands for the end of a drag: a waiting value is sent at once, and nothing is
                // sent if none waits.
                sync->flush();
            } else if (step == "d") {
                sync.reset();
            } else {
                // The focus, composition and rebind steps belong to text fields and end up here.
                ADD_FAILURE() << "bad step " << step;
            }
        }
    }
};

std::string printBool(const bool &b) { return b ? "1" : "0"; }
// Only "1" is true; any other text, the empty one included, is false.
bool parseBool(const std::string &s) { return s == "1"; }

// Everything but the form keeps its default, so the toggle and checkbox tables differ purely by
// how the form treats a published value.
ControlSync<bool>::Rules boolRules(SyncForm form)
{
    ControlSync<bool>::Rules rules;
    rules.form = form;
    return rules;
}
// In this form a value changed by PHP is reported back like a user's change: "p:0|p:1" gives
// "change:1".
ControlSync<bool>::Rules toggleRules() { return boolRules(SyncForm::observer); }
// In this form only the user's taps are reported: "p:0|p:1" ticks the box and writes nothing,
// while "p:1|u:1" reports even though the value is unchanged.
ControlSync<bool>::Rules checkboxRules() { return boolRules(SyncForm::action); }

TEST(ControlSyncScripts, Toggle)
{
    // PHP repeating its previous value is not a change, which is why "p:0|u:1|p:0" leaves the
    // toggle on. In the fast double flip the published 1 answers the first flip; adopting it would
    // turn the toggle on again and report that, and each answer would set off another.
    const std::vector<ValueCase> cases{
        {"user switches on: one event; PHP's true then changes nothing", "p:0|u:1|p:1", {"change:1"}, "1"},
        {"PHP keeps publishing false: the toggle stays on", "p:0|u:1|p:0", {"change:1"}, "1"},
        {"PHP changes false to true: shown on and reported", "p:0|p:1", {"change:1"}, "1"},
        {"first value true: one event after it appears", "p:1", {"change:1"}, "1"},
        {"first value false: nothing", "p:0", {}, "0"},
        {"flipped twice fast: the stale echo is no change, no storm",
         "p:0|u:1|u:0|p:1|p:0",
         {"change:1", "change:0"},
         "0"},
        {"no on_change: changes, writes nothing", "p:0|u:1|p:0|p:1", {}, "1", {0, SyncMode::live, 300}},
        {"sync modes do not apply to the toggle", "p:0|u:1", {"change:1"}, "1", {kOnChange, SyncMode::blur, 300}},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        ValueRun<bool> run(toggleRules(), parseBool, printBool, c.settings);
        run.run(c.script);
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(run.shown, c.shown);
    }
}

TEST(ControlSyncScripts, Checkbox)
{
    // The last row depends on its "p:0": a build showing the last value sent settles both taps, so
    // the following 1 is PHP's own change and wins. Without it, as in the double-tap row, the same
    // 1 is the late answer to the first tap and is ignored.
    const std::vector<ValueCase> cases{
        {"PHP changes false to true: ticked, no event", "p:0|p:1", {}, "1"},
        {"first value true: ticked, no event", "p:1", {}, "1"},
        {"tap reports true, a second tap false", "p:0|u:1|u:0", {"change:1", "change:0"}, "0"},
        {"double tap: the first answer is stale, no flicker back", "p:0|u:1|u:0|p:1", {"change:1", "change:0"}, "0"},
        {"a tap reports even the value it already has", "p:1|u:1", {"change:1"}, "1"},
        {"PHP's real change after the answers wins", "p:0|u:1|p:1|p:0", {"change:1"}, "0"},
        {"two taps answered by an unchanged build: the opposite value flips at once",
         "p:0|u:1|u:0|p:0|p:1",
         {"change:1", "change:0"},
         "1"},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        ValueRun<bool> run(checkboxRules(), parseBool, printBool, c.settings);
        run.run(c.script);
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(run.shown, c.shown);
    }
}

// A ranged control: tolerance 1e-4, the value travels as a 32-bit float,
// at least 20 ms in "debounce".
TEST(ControlSyncScripts, RangedValue)
{
    // The tolerance and the wire form cover different errors. 0.50004 is 0.00004 from 0.5 and
    // counts as equal; 0.5002 is 0.0002 away and does not. 5000.53 comes back from a 32-bit float
    // as 5000.52978515625, about 0.0002 off and beyond the tolerance, so the echo is recognised
    // only because the sent value is narrowed the same way.
    ControlSync<double>::Rules rules{
        .form = SyncForm::observer,
        .minWaitMs = 20,
        .same = [](const double &a, const double &b) { return std::fabs(a - b) <= 1e-4; },
        .limit = nullptr,
        .wire = [](const double &v) { return double(float(v)); },
    };
    auto parse = [](const std::string &s) { return std::stod(s); };
    auto print = [](const double &v) {
        char buf[32];
        // Five significant digits are enough to tell 0.5002 from 0.5 and 0.50005 from 0.5, and
        // they round 5000.53 to "5000.5", the spelling the table expects.
        std::snprintf(buf, sizeof buf, "%.5g", v);
        return std::string(buf);
    };
    // In the 300 ms rows each change restarts the wait: the last comes at 200, so the report is
    // due at 500 and 499 is still silent. A wait of 5 is raised to 20; the flush at 19 shows that
    // an early end does not lose the value. In the blur tolerance row nothing is sent, yet the
    // control keeps showing the user's 0.50005.
    const std::vector<ValueCase> cases{
        {"PHP 0.50004 against 0.5 sent: ignored", "p:0|u:0.5|p:0.50004", {"change:0.5"}, "0.5"},
        {"PHP 0.5002 against 0.5 sent: adopted and reported",
         "p:0|u:0.5|p:0.5002",
         {"change:0.5", "change:0.5002"},
         "0.5002"},
        {"a large value's 32-bit echo is no change", "p:0|u:5000.53|p:5000.52978515625", {"change:5000.5"}, "5000.5"},
        {"debounce 300: changes at 0, 100, 200 give one event at 500 (not at 499)",
         "p:0|u:0.1|t:100|u:0.2|t:100|u:0.3|t:299",
         {},
         "0.3",
         {kOnChange, SyncMode::debounce, 300}},
        {"debounce 300: the event at 500",
         "p:0|u:0.1|t:100|u:0.2|t:100|u:0.3|t:300",
         {"change:0.3"},
         "0.3",
         {kOnChange, SyncMode::debounce, 300}},
        {"debounce 5 waits 20", "p:0|u:0.1|t:19|s", {"change:0.1"}, "0.1", {kOnChange, SyncMode::debounce, 5}},
        {"debounce 5: the wait's own report at 20",
         "p:0|u:0.1|t:20",
         {"change:0.1"},
         "0.1",
         {kOnChange, SyncMode::debounce, 5}},
        {"blur: nothing while dragging, one event at the end",
         "p:0|u:0.1|u:0.2|t:100|s",
         {"change:0.2"},
         "0.2",
         {kOnChange, SyncMode::blur, 300}},
        {"blur: an end within the tolerance sends nothing",
         "p:0.5|u:0.50005|s",
         {},
         "0.50005",
         {kOnChange, SyncMode::blur, 300}},
        {"first value other than 0 is reported in live", "p:0.25", {"change:0.25"}, "0.25"},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The rules are passed by value, so each row works on its own copy.
        ValueRun<double> run(rules, parse, print, c.settings);
        run.run(c.script);
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(run.shown, c.shown);
    }
}

// ---- the character cut ---------------------------------------------------------------

TEST(GraphemeCut, Table)
{
    // One visible character of eight bytes; a cut by bytes or by code points would split it.
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // 👍🏽
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 👨‍👩‍👧
    // Two flags in a row are the hard case: the cut has to pair the code points from the start, so
    // that a limit of 1 leaves one whole flag and the count is 2.
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                    // 🇩🇪
    const std::string accented = "e\xCC\x81";                                       // é decomposed
    struct Case {
        std::string text;
        // Zero and negative limits mean no limit and leave the text whole.
        int64_t limit;
        std::string cut;
        // Counts the characters of the uncut text, so it does not depend on the limit.
        std::size_t count;
    };
    // A carriage return with its line feed is one character, so "a\r\nb" counts 3 and a limit of 2
    // keeps both bytes of the line end. Invalid bytes count one each, so damaged text is still
    // limited: four of them cut to 3 leave three.
    const std::vector<Case> cases{
        {"hello", 3, "hel", 5},
        {"hello", 0, "hello", 5},
        {"hello", -1, "hello", 5},
        {"hi", 5, "hi", 2},
        {"", 2, "", 0},
        {thumbs + "ab", 1, thumbs, 3},
        {thumbs + "ab", 3, thumbs + "ab", 3},
        {family + "x", 1, family, 2},
        {flag + flag, 1, flag, 2},
        {accented + accented + "z", 2, accented + accented, 3},
        {"w\xC3\xB6rld", 2, "w\xC3\xB6", 5},
        {"a\r\nb", 2, "a\r\n", 3},
        // More bytes than the limit: under it in code points (kept whole),
        // over it in code points but not in characters, and invalid bytes
        // (each one character).
        {"\xC3\xB6\xC3\xB6\xC3\xB6", 3, "\xC3\xB6\xC3\xB6\xC3\xB6", 3},
        {accented + accented + accented, 3, accented + accented + accented, 3},
        {accented + accented + accented, 2, accented + accented, 3},
        {"\xB6\xB6\xB6\xB6", 3, "\xB6\xB6\xB6", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
        EXPECT_EQ(cutToGraphemes(c.text, c.limit), c.cut);
        // Checked apart from the cut, as a text within its limit comes back whole and would not
        // reveal a wrong count.
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

} // namespace
} // namespace ferro
