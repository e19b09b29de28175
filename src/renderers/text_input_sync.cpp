/*
 * Adds to the shared control core what a text field needs: a length cut before reports, a flush on
 * blur and on submit, and focus requests put off to a later turn. User edits and published values
 * go straight to the core, which answers through the owner's hooks. The cut and the rule for a
 * cleared field read the settings at the moment they run, so configure has to come before
 * published in each build.
 */
#include "text_input_sync.h"

#include "grapheme_cut.h"

namespace ferro {

namespace {

ControlSync<std::string>::Rules textRules(const TextSyncSettings *settings)
{
    ControlSync<std::string>::Rules rules;
    rules.form = SyncForm::observer;
    rules.minWaitMs = TextInputSync::kMinWaitMs;
    // Reads the settings of the build that produced the change.
    rules.limit = [settings](const std::string &text) { return cutToGraphemes(text, settings->maxLength); };
    return rules;
}

} // namespace

// core_ copies callbacks out of hooks_ while it is being built, so hooks_ must stay declared
// before it.
TextInputSync::TextInputSync(SyncClock &clock, Hooks hooks, uint32_t nodeId)
    : clock_(clock), hooks_(std::move(hooks)),
      core_(clock, textRules(&settings_),
            ControlSync<std::string>::Hooks{
                .send = hooks_.sendText,
                .show = hooks_.show,
                .adopted =
                    [this](const std::string &value) {
                        if (settings_.keepFocusOnSubmit && value.empty() && (focused_ || submitted_)) {
                            focusLater();
                        }
                    },
            },
            nodeId)
{
}

TextInputSync::~TextInputSync() { dispose(); }

void TextInputSync::configure(const TextSyncSettings &settings)
{
    settings_ = settings;
    core_.configure(settings.sync);
}

void TextInputSync::published(const std::string &value) { core_.published(value); }

void TextInputSync::userChanged(const std::string &text) { core_.userChanged(text); }

void TextInputSync::focusChanged(bool focused)
{
    if (focused == focused_) {
        return;
    }
    focused_ = focused;
    if (!focused) {
        submitted_ = false;
        core_.flush();
    }
}

void TextInputSync::submit()
{
    // Flushed first, so a change still waiting is not overtaken by the submit event.
    core_.flush();
    if (settings_.onSubmit != 0 && hooks_.sendSubmit) {
        hooks_.sendSubmit(uint32_t(settings_.onSubmit), core_.nodeId(), core_.local());
    }
    submitted_ = true;
    if (settings_.keepFocusOnSubmit) {
        focusLater();
    }
}

void TextInputSync::rebind(uint32_t nodeId)
{
    if (nodeId == core_.nodeId()) {
        return;
    }
    // A focus request made for the old node must not fire for the new one.
    if (focusTimer_ != 0) {
        clock_.cancel(focusTimer_);
        focusTimer_ = 0;
    }
    submitted_ = false;
    core_.rebind(nodeId);
}

void TextInputSync::dispose()
{
    if (focusTimer_ != 0) {
        clock_.cancel(focusTimer_);
        focusTimer_ = 0;
    }
    core_.dispose();
}

void TextInputSync::focusLater()
{
    // Requests made before the timer fires share one focus call.
    if (focusTimer_ != 0 || !hooks_.focus) {
        return;
    }
    focusTimer_ = clock_.schedule(0, [this] {
        focusTimer_ = 0;
        hooks_.focus();
    });
}

} // namespace ferro
