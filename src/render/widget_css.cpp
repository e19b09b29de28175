/*
 * Gives widgets CSS of their own through generated classes. Per display, a registry keeps one
 * entry for each distinct sheet text; the entry's selectors are rewritten to require its class,
 * and widgets with equal texts share it by count. A new entry is live at once through its own
 * provider, until an idle callback folds the used sheets into the combined provider and drops the
 * unused. WidgetCss ties one widget to one entry, and setWidgetCss keeps such an object in the
 * widget's data.
 */
#include "widget_css.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gobject_ref.h"

namespace ferro {

namespace {

constexpr const char *kSheetKey = "ferro-widget-css";
// One above the application's priority, so these rules win over the application's sheets. Own and
// combined providers share it, so folding does not change a sheet's rank against those.
constexpr int kPriority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1;
// A new sheet text shows at once through a provider of its own; before the
// next frame every sheet is folded into one provider, so GTK matches each
// node against one rule tree, not one per sheet. Dropping the rules of gone
// sheets waits for an idle moment: it restyles every widget and shows
// nothing.
constexpr int kFoldPriority = G_PRIORITY_HIGH_IDLE;
constexpr int kSweepPriority = G_PRIORITY_LOW;

// The end of a quoted string starting at 'i' (one past its closing quote).
std::size_t skipString(std::string_view s, std::size_t i)
{
    const char quote = s[i++];
    while (i < s.size() && s[i] != quote) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        i += s[i] == '\\' ? 2 : 1;
    }
    // Capped, because an unclosed string or a final backslash would carry the index past the end.
    return std::min(s.size(), i + 1);
}

// One past the '}' closing the block whose '{' is at 'open'.
std::size_t skipBlock(std::string_view s, std::size_t open)
{
    int depth = 0;
    for (std::size_t i = open; i < s.size();) {
        const char c = s[i];
        // Braces inside strings, as in content: "}", must not count towards the depth.
        if (c == '"' || c == '\'') {
            i = skipString(s, i);
            continue;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1;
        }
        ++i;
    }
    // The block was never closed: the rest of the text belongs to it.
    return s.size();
}

std::string withoutComments(std::string_view css)
{
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size();) {
        if (css[i] == '"' || css[i] == '\'') {
            const std::size_t end = skipString(css, i);
            out.append(css.substr(i, end - i));
            i = end;
        } else if (css.compare(i, 2, "/*") == 0) {
            const std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
            out += ' ';
        } else {
            out += css[i++];
        }
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits at top-level occurrences of 'sep' (outside (), [] and strings).
template <typename IsSep>
std::vector<std::string_view> splitTop(std::string_view s, IsSep isSep)
{
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = skipString(s, i);
            continue;
        }
        // Commas inside brackets belong to the selector: ":not(.a, .b), label" splits into two
        // parts, not three. The parts are views into 's', and empty ones are kept for the caller
        // to skip.
        if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && isSep(c)) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    parts.push_back(s.substr(start));
    return parts;
}

// A compound selector with ".cls" added right after its element name (or
// at its start when it names none).
std::string anchored(std::string_view compound, std::string_view cls)
{
    std::size_t at = 0;
    if (!compound.empty() && compound[0] == '*') {
        at = 1;
    } else {
        // An element name has to come first in a compound, so the class goes behind it:
        // "label.big" becomes "label.ferro-css-3.big", and ".big" becomes ".ferro-css-3.big".
        while (at < compound.size() && (g_ascii_isalnum(compound[at]) || compound[at] == '-' || compound[at] == '_')) {
            ++at;
        }
    }
    std::string out(compound.substr(0, at));
    out += '.';
    out += cls;
    out += compound.substr(at);
    return out;
}

// One complex selector, scoped: one alternative per compound it names,
// that compound required to be the sheet's widget.
void scopeSelector(std::string_view selector, std::string_view cls, std::string &out)
{
    // Compounds and the combinators between them.
    std::vector<std::string> compounds;
    // Entry k joins compounds k and k + 1, so there is one fewer than there are compounds.
    std::vector<char> combinators;
    char pending = 0;
    int depth = 0;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) {
            if (!compounds.empty()) {
                // In "box > label" the space ends "box", the '>' is then remembered in 'pending',
                // and it is stored once "label" is complete. If nothing but space stood between
                // them, the combinator is a space.
                combinators.push_back(pending ? pending : ' ');
            }
            compounds.push_back(current);
            current.clear();
            pending = 0;
        }
    };
    for (std::size_t i = 0; i < selector.size();) {
        const char c = selector[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = skipString(selector, i);
            current.append(selector.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        }
        // Only outside brackets: the '+' in ":nth-child(2n + 1)" is part of its compound.
        if (depth == 0 && (isSpace(c) || c == '>' || c == '+' || c == '~')) {
            flush();
            if (!isSpace(c)) {
                pending = c;
            }
        } else {
            current += c;
        }
        ++i;
    }
    flush();
    // The widget may play any part in the selector, hence the alternatives: "box > label" with
    // class ferro-css-1 gives "box.ferro-css-1 > label, box > label.ferro-css-1".
    for (std::size_t anchor = 0; anchor < compounds.size(); ++anchor) {
        if (anchor) {
            out += ", ";
        }
        for (std::size_t k = 0; k < compounds.size(); ++k) {
            if (k) {
                out += combinators[k - 1] == ' ' ? std::string(" ") : std::string(" ") + combinators[k - 1] + " ";
            }
            out += k == anchor ? anchored(compounds[k], cls) : compounds[k];
        }
    }
}

} // namespace

// Walks the sheet rule by rule, rewriting selectors and copying the blocks unchanged. "* {color:
// red}" with class ferro-css-1 becomes "*.ferro-css-1 {color: red}" and a line break.
std::string scopeSheet(std::string_view css, std::string_view cssClass)
{
    const std::string text = withoutComments(css);
    const std::string_view s = text;
    std::string out;
    out.reserve(s.size() * 2);
    for (std::size_t i = 0; i < s.size();) {
        if (isSpace(s[i])) {
            ++i;
            continue;
        }
        // The prelude: up to a '{', or for an at-rule without a block a ';'.
        std::size_t j = i;
        while (j < s.size() && s[j] != '{' && !(s[i] == '@' && s[j] == ';')) {
            j = s[j] == '"' || s[j] == '\'' ? skipString(s, j) : j + 1;
        }
        if (j >= s.size()) {
            break; // an unfinished rule: nothing to keep
        }
        if (s[j] == ';') {
            out.append(s.substr(i, j + 1 - i));
            out += '\n';
            i = j + 1;
            continue;
        }
        const std::size_t end = skipBlock(s, j);
        if (s[i] == '@') {
            // An at-rule with a block, such as @keyframes, is copied whole; nothing inside it is
            // scoped.
            out.append(s.substr(i, end - i));
        } else {
            bool first = true;
            for (std::string_view selector : splitTop(s.substr(i, j - i), [](char c) { return c == ','; })) {
                selector = trimmed(selector);
                if (selector.empty()) {
                    continue;
                }
                if (!first) {
                    out += ", ";
                }
                first = false;
                scopeSelector(selector, cssClass, out);
            }
            out += ' ';
            out.append(s.substr(j, end - j));
        }
        out += '\n';
        i = end;
    }
    return out;
}

struct Registry;

// One distinct sheet text on one display, owned by the registry's map. Users hold plain pointers
// to it, which stay valid because fold erases an entry only when its count is zero.
struct SheetEntry {
    Registry *registry;
    uint64_t id;
    std::string text, cssClass, scoped;
    std::size_t users = 0;
    GRef<GtkCssProvider> own; // until folded into the display's sheet
};

// The sheets of one display. It is held by unique_ptr and must keep its address, since its entries
// and the idle callback point to it.
struct Registry {
    GdkDisplay *display = nullptr;
    GRef<GtkCssProvider> combined;
    std::unordered_map<std::string, std::unique_ptr<SheetEntry>> byText;
    // 'unfolded' counts sheets added since the last fold, 'unused' the entries without users that
    // are still in the map, 'rebuilds' the folds done so far.
    std::size_t unfolded = 0, unused = 0, rebuilds = 0;
    uint64_t nextId = 1;
    // The pending source's id, or 0 when none is scheduled.
    guint idle = 0;
    int idlePriority = 0;
};

namespace {

std::vector<std::unique_ptr<Registry>> &registries()
{
    static std::vector<std::unique_ptr<Registry>> all;
    return all;
}

Registry &registryFor(GdkDisplay *display)
{
    for (auto &r : registries()) {
        if (r->display == display) {
            return *r;
        }
    }
    auto r = std::make_unique<Registry>();
    r->display = display;
    r->combined.reset(gtk_css_provider_new());
    // Added to the display once; fold later reloads the same provider.
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(r->combined.get()), kPriority);
    registries().push_back(std::move(r));
    return *registries().back();
}

// Every live sheet into the one provider; providers of their own and the
// rules of sheets no widget uses any more go.
void fold(Registry &r)
{
    std::vector<SheetEntry *> live;
    for (auto it = r.byText.begin(); it != r.byText.end();) {
        SheetEntry &e = *it->second;
        if (e.users == 0) {
            // A sheet can lose its last user before it was ever folded. The display holds its
            // provider too, so erasing the entry alone would leave the rules active.
            if (e.own) {
                gtk_style_context_remove_provider_for_display(r.display, GTK_STYLE_PROVIDER(e.own.get()));
            }
            it = r.byText.erase(it);
        } else {
            live.push_back(&e);
            ++it;
        }
    }
    // Creation order, so sheets that meet on one element keep their order.
    std::sort(live.begin(), live.end(), [](const SheetEntry *a, const SheetEntry *b) { return a->id < b->id; });
    std::string all;
    for (const SheetEntry *e : live) {
        all += e->scoped;
    }
    gtk_css_provider_load_from_data(r.combined.get(), all.c_str(), gssize(all.size()));
    // After the combined provider is loaded, so that each live sheet has its rules in one provider
    // or the other throughout.
    for (SheetEntry *e : live) {
        if (e->own) {
            gtk_style_context_remove_provider_for_display(r.display, GTK_STYLE_PROVIDER(e->own.get()));
            e->own.reset();
        }
    }
    r.unfolded = 0;
    r.unused = 0;
    ++r.rebuilds;
}

void schedule(Registry &r, int priority)
{
    if (r.idle) {
        // In GLib a smaller number is more urgent. A pending fold also does the work of a sweep,
        // while a pending sweep is replaced when a fold is needed sooner.
        if (r.idlePriority <= priority) {
            return; // already due as soon
        }
        g_source_remove(r.idle);
    }
    r.idlePriority = priority;
    r.idle = g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            auto *reg = static_cast<Registry *>(data);
            // Cleared first: this source ends with the callback, and a stale id would make
            // schedule believe that work is still due or remove a source that is gone.
            reg->idle = 0;
            // There may be nothing left to do: a sheet that was released and then taken again has
            // brought 'unused' back to 0.
            if (reg->unfolded || reg->unused) {
                fold(*reg);
            }
            return G_SOURCE_REMOVE;
        },
        &r, nullptr);
}

SheetEntry *acquire(Registry &r, const std::string &text)
{
    auto found = r.byText.find(text);
    if (found != r.byText.end()) {
        SheetEntry *e = found->second.get();
        // Taking back an entry that waits for the sweep undoes the count from releaseEntry. Its
        // rules are still loaded, so no CSS is parsed again.
        if (e->users++ == 0) {
            --r.unused;
        }
        return e;
    }
    auto e = std::make_unique<SheetEntry>();
    e->registry = &r;
    e->id = r.nextId++;
    e->text = text;
    // Ids are not reused, so a new class cannot match the rules of an earlier sheet.
    e->cssClass = "ferro-css-" + std::to_string(e->id);
    e->scoped = scopeSheet(text, e->cssClass);
    e->users = 1;
    e->own.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(e->own.get(), e->scoped.c_str(), gssize(e->scoped.size()));
    gtk_style_context_add_provider_for_display(r.display, GTK_STYLE_PROVIDER(e->own.get()), kPriority);
    ++r.unfolded;
    schedule(r, kFoldPriority);
    SheetEntry *raw = e.get();
    r.byText.emplace(text, std::move(e));
    return raw;
}

void releaseEntry(SheetEntry *e)
{
    if (--e->users == 0) {
        // The entry stays for now. Its rules match no widget once the class is off, and the same
        // text can be taken up again cheaply before the sweep.
        ++e->registry->unused;
        schedule(*e->registry, kSweepPriority);
    }
}

} // namespace

WidgetCss::WidgetCss(GtkWidget *widget) : widget_(widget)
{
    // GObject sets widget_ to null when the widget goes; the methods below test it before touching
    // the widget.
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
}

WidgetCss::~WidgetCss()
{
    release();
    if (widget_) {
        // While the widget lives, GObject holds the address of widget_ and would later write to
        // it, so it must be withdrawn before this object's memory goes.
        g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
    }
}

void WidgetCss::release()
{
    if (!entry_) {
        return;
    }
    if (widget_) {
        gtk_widget_remove_css_class(widget_, entry_->cssClass.c_str());
    }
    releaseEntry(entry_);
    entry_ = nullptr;
}

void WidgetCss::set(const std::string &css)
{
    if (!widget_ || css == text_) {
        return;
    }
    // The old class must come off before entry_ is replaced, or the widget would keep both sheets.
    // An empty text stops after this step.
    release();
    text_ = css;
    if (!css.empty()) {
        entry_ = acquire(registryFor(gtk_widget_get_display(widget_)), css);
        gtk_widget_add_css_class(widget_, entry_->cssClass.c_str());
    }
}

void setWidgetCss(GtkWidget *widget, std::string_view declarations)
{
    auto *sheet = static_cast<WidgetCss *>(g_object_get_data(G_OBJECT(widget), kSheetKey));
    if (!sheet) {
        // Nothing was ever set, so there is nothing to clear and no object is made.
        if (declarations.empty()) {
            return;
        }
        sheet = new WidgetCss(widget);
        g_object_set_data_full(G_OBJECT(widget), kSheetKey, sheet,
                               [](gpointer data) { delete static_cast<WidgetCss *>(data); });
    }
    // Bare declarations need a rule around them. The "*" is then scoped to the sheet's class, so
    // it matches the widgets that carry the class and not their children.
    sheet->set(declarations.empty() ? std::string() : "* {" + std::string(declarations) + "}");
}

SheetCounts widgetCssCounts()
{
    SheetCounts c;
    GdkDisplay *display = gdk_display_get_default();
    for (auto &r : registries()) {
        if (r->display == display) {
            // Includes unused texts that the next fold will drop. Both counts keep their initial
            // values if the default display has no registry yet.
            c.texts = r->byText.size();
            c.rebuilds = r->rebuilds;
        }
    }
    return c;
}

} // namespace ferro
