// The toolkit part's function groups, their rules without a display: the
// device identifier of this machine, the alert's button list, the toast's
// reading time, and the device functions of a machine with no torch and
// no vibration motor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "bridge_registry.h"
#include "bridge_test_support.h"
#include "device_functions.h"
#include "dialog_functions.h"
#include "toast_manager.h"

using namespace bridgetest;

namespace {

TEST(DeviceFunctions, TheIdentifierOfThisMachineIsTheSameEachTime)
{
    // The function on this machine answers the same both times.
    ferro::DeviceFunctions::GetId getId;
    // The two calls differ in their parameters on purpose: an unknown key must not change the
    // answer.
    EXPECT_EQ(getId.execute(json::object()), getId.execute({{"ignored", 1}}));
}

TEST(DialogRules, AlertButtonsFromLenientParameters)
{
    using ferro::DialogFunctions::ButtonStyle;
    struct Row {
        const char *name;
        json params;
        std::vector<std::pair<std::string, ButtonStyle>> buttons;
    };
    // Bare text is a normal button; an entry without a text label is dropped, so the four mixed
    // entries leave "Yes" and "No". A second cancel turns normal, styles match by exact case, and
    // a list that is empty, absent or no list gives a single "OK".
    const std::vector<Row> rows = {
        {"mixed entries",
         {{"buttons", json::array({"Yes", {{"label", "No"}, {"style", "cancel"}}, {{"style", "x"}}, 5})}},
         {{"Yes", ButtonStyle::normal}, {"No", ButtonStyle::cancel}}},
        {"two cancels",
         {{"buttons", json::array({{{"label", "A"}, {"style", "cancel"}}, {{"label", "B"}, {"style", "cancel"}}})}},
         {{"A", ButtonStyle::cancel}, {"B", ButtonStyle::normal}}},
        {"empty array", {{"buttons", json::array()}}, {{"OK", ButtonStyle::normal}}},
        {"absent", json::object(), {{"OK", ButtonStyle::normal}}},
        {"not an array", {{"buttons", "Yes"}}, {{"OK", ButtonStyle::normal}}},
        {"case matters",
         {{"buttons",
           json::array({{{"label", "C"}, {"style", "Cancel"}}, {{"label", "D"}, {"style", "destructive"}}})}},
         {{"C", ButtonStyle::normal}, {"D", ButtonStyle::destructive}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        auto alert = ferro::DialogFunctions::readAlert(r.params);
        // Stops the test on a wrong count, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(alert.buttons.size(), r.buttons.size());
        for (std::size_t i = 0; i < r.buttons.size(); ++i) {
            EXPECT_EQ(alert.buttons[i].label, r.buttons[i].first);
            EXPECT_EQ(alert.buttons[i].style, r.buttons[i].second);
        }
        // No row names an event, so this is the default one.
        EXPECT_EQ(alert.event, "Ferro\\Mobile\\Events\\Alert\\ButtonPressed");
        // Without an id in the parameters the payload has no "id" key at all, not a null one.
        EXPECT_EQ(ferro::DialogFunctions::tapPayload(alert, 0), json({{"index", 0}, {"label", r.buttons[0].first}}));
    }
    // The title 3 is not text and counts as absent, while the id is carried through to the tap
    // payload. With no buttons given, the tap is on the default "OK".
    auto withId = ferro::DialogFunctions::readAlert({{"id", "a1"}, {"event", "App\\Ev"}, {"title", 3}});
    EXPECT_EQ(withId.event, "App\\Ev");
    EXPECT_FALSE(withId.title);
    EXPECT_EQ(ferro::DialogFunctions::tapPayload(withId, 0), json({{"index", 0}, {"label", "OK"}, {"id", "a1"}}));
}

TEST(DialogRules, ToastNeedsAMessageAndReadingTimeFollowsWords)
{
    // A call that returns normally must fail the test too, hence the explicit failure after it.
    try {
        ferro::DialogFunctions::Toast().execute({{"message", 7}});
        ADD_FAILURE() << "no error";
    } catch (const ferro::BridgeError &e) {
        EXPECT_EQ(e.errorCode(), "INVALID_PARAMETERS");
        EXPECT_EQ(e.message(), "Invalid parameters: message is required");
    }
    // The rule is 2 s plus a third of a second for each word, so four words give 2 + 4/3. Words
    // are parted by spaces alone: "a\tb\nc" counts as one word, and runs of spaces add none.
    const std::vector<std::pair<std::string, double>> rows = {
        {"", 2.0},
        {"   ", 2.0},
        {"one two three", 3.0},
        {"a b c d", 2.0 + 4.0 / 3.0},
        {"one two three four five six", 4.0},
        {"a\tb\nc", 2.0 + 1.0 / 3.0},
        {"  spaced   out  ", 2.0 + 2.0 / 3.0},
    };
    for (auto &[message, seconds] : rows) {
        EXPECT_DOUBLE_EQ(ferro::ToastManager::calculateDuration(message), seconds) << "'" << message << "'";
    }
    // Forty words would give 2 + 40/3, about 15.3 s, but the time stops at 10 s, which 24 words
    // already reach.
    std::string forty;
    for (int i = 0; i < 40; ++i) {
        forty += "word ";
    }
    EXPECT_DOUBLE_EQ(ferro::ToastManager::calculateDuration(forty), 10.0);
}

TEST(DeviceFunctions, NoTorchNoMotor)
{
    // Asked twice, because a toggle that kept state could answer differently the second time.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ferro::DeviceFunctions::ToggleFlashlight().execute(json::object()),
                  json({{"success", false}, {"error", "Flashlight not available"}}));
    }
    // Unlike the torch, a missing motor is no error to PHP: the call reports success and leaves
    // its two lines in the log.
    std::string log = captureStdout([] {
        EXPECT_EQ(ferro::DeviceFunctions::Vibrate().execute(json::object()), json({{"success", true}}));
    });
    EXPECT_TRUE(contains(log, "Device.Vibrate called\n") && contains(log, "Vibration triggered\n")) << log;
}

} // namespace
