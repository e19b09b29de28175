/*
 * Builds the GTK widgets for one date picker node and keeps them in step with the moment held in
 * state_. refresh is the centre: it feeds the published value to state_, rebuilds the widgets when
 * their shape changed, and writes the held moment onto them with show. The widget signals lead to
 * dayPicked or spun, which read the widgets over the held moment, hand the result to state_ and
 * call refresh again. While show writes, showing_ is true and those handlers stay quiet. parts_
 * names the widgets in place now, and rebuild replaces it as a whole.
 */
#include "date_picker_renderer.h"

#include <optional>

#include "accessibility.h"
#include "choice_buttons.h"
#include "control_look.h"
#include "css_text.h"
#include "date_wire.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "popover_field.h"
#include "refreshed_content.h"
#include "widget_css.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-date-picker-content";

enum class PickerStyle { compact, inline_, wheel };

PickerStyle styleOf(const std::string &style)
{
    return style == "inline" ? PickerStyle::inline_ : style == "wheel" ? PickerStyle::wheel : PickerStyle::compact;
}

class DatePickerContent final : public RefreshedContent {
public:
    explicit DatePickerContent(const FerroUINode &node)
        : RefreshedContent(node), state_(nowMoment(),
                                         [this](uint32_t callback, const std::string &text) {
                                             FerroElementBridge::sendSelectChangeEvent(callback, node_->id, text);
                                         }),
          theme_([this] { refresh(); })
    {
        root_ = captionedColumnNew("ferro-date-picker", kContentKey, this, &caption_);
        // css_ needs root_, so it is made here and not in the initializer list. It must exist
        // before the first refresh, which uses it without a test.
        css_.emplace(root_);
        refresh();
    }
    ~DatePickerContent() override
    {
        if (parts_.compact) {
            gtk_menu_button_popdown(GTK_MENU_BUTTON(parts_.compact));
        }
        // The widget may live on after this unref if another owner holds it; with the key cleared,
        // datePickerPartsOf then returns empty parts and not a dangling pointer.
        g_object_set_data(G_OBJECT(root_), kContentKey, nullptr);
        g_object_unref(root_);
    }

    GtkWidget *widget() override { return root_; }

    const DatePickerParts &parts() const { return parts_; }

private:
    // Reads the props anew at each call, so a handler acts on the range, zone and callback in
    // force at that moment. The mode and zone come first because the texts of min and max are read
    // with them.
    DatePickerSettings settings() const
    {
        const GenericProps &p = node_->props;
        DatePickerSettings s;
        s.mode = dateModeOf(p.getString("mode", "date"));
        s.zone = WireZone(p.getString("timezone"));
        s.bounds = dateBounds(p.getString("min"), p.getString("max"), s.mode, s.zone);
        s.callback = uint32_t(p.getCallbackId("on_change"));
        return s;
    }

    void refresh() override
    {
        const GenericProps &p = node_->props;
        const DatePickerSettings s = settings();
        // Comes before the widgets are chosen, as it can change whether there is a selection.
        // After a pick the node may still carry the old value; state_ sees that this text has not
        // moved since the last publish and keeps the pick.
        state_.published(p.getString("value"), s);

        showCaption(caption_, p.getString("label"));

        const PickerStyle style = styleOf(p.getString("picker_style", "compact"));
        const std::string placeholder = p.getString("placeholder");
        const bool showPlaceholder = !state_.hasSelection() && p.getString("picker_style", "compact") == "compact" &&
                                     !placeholder.empty();
        const bool twelveHour = p.getString("hour_format", "auto") == "12";
        const int shape = showPlaceholder ? -1 - int(s.mode) : (int(style) * 3 + int(s.mode)) * 2 + int(twelveHour);
        // An unchanged shape keeps its widgets, so a refresh caused by a spin does not destroy the
        // spin button in use or close the popover. A change of range, locale or colours needs no
        // rebuild.
        if (shape != shape_) {
            rebuild(style, s.mode, showPlaceholder, placeholder, twelveHour);
            shape_ = shape;
        }
        // The text is not part of the shape, so a new placeholder reaches the existing label here.
        if (showPlaceholder) {
            gtk_label_set_text(GTK_LABEL(parts_.placeholderLabel), placeholder.c_str());
        }
        show(s);

        const bool disabled = p.getBool("disabled");
        if (parts_.body) {
            gtk_widget_set_sensitive(parts_.body, !disabled);
            gtk_widget_set_opacity(parts_.body, disabled ? 0.6 : 1.0);
        }
        applyA11yLabel(root_, p.getString("a11y_label"));
        applyA11yHint(root_, p.getString("a11y_hint"));

        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        css_->set(captionCss("ferro-date-picker", t) +
                  outlinedFieldCss(".ferro-date-picker button.placeholder", t, t.onSurfaceVariant) +
                  ".ferro-date-picker button.placeholder label { font-size: 17px; font-weight: 400; }\n" +
                  ".ferro-date-picker calendar > grid > label.day-number:selected { background-color: " +
                  cssColor(t.primary) + "; color: " + cssColor(t.onPrimary) + "; }");
    }

    // The widgets for a style and mode; the old ones go, and with them
    // every handle to them (the record is replaced whole).
    void rebuild(PickerStyle style, DateMode mode, bool placeholder, const std::string &text, bool twelveHour)
    {
        if (parts_.body) {
            if (parts_.compact) {
                gtk_menu_button_popdown(GTK_MENU_BUTTON(parts_.compact));
            }
            // Removing the body drops the box's reference to it, so the handles in parts_ must not
            // be used from here until they are replaced.
            gtk_box_remove(GTK_BOX(root_), parts_.body);
        }
        parts_ = DatePickerParts{};
        if (placeholder) {
            GtkWidget *b = choiceButtonNew(GTK_ACCESSIBLE_ROLE_BUTTON, [this] {
                if (!node_->props.getBool("disabled")) {
                    // A tap counts as a selection, so the refresh that follows swaps this button
                    // for the picker itself.
                    state_.placeholderTapped(settings());
                    refresh();
                }
            });
            gtk_widget_remove_css_class(b, "flat");
            gtk_widget_add_css_class(b, "placeholder");
            GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            parts_.placeholderLabel = plainLabelNew(text);
            gtk_widget_set_hexpand(parts_.placeholderLabel, TRUE);
            gtk_box_append(GTK_BOX(row), parts_.placeholderLabel);
            gtk_box_append(GTK_BOX(row), symbolImage(mode == DateMode::time ? "clock" : "calendar", 16));
            gtk_button_set_child(GTK_BUTTON(b), row);
            parts_.placeholder = parts_.a11y = parts_.body = b;
            gtk_box_append(GTK_BOX(root_), parts_.body);
            return;
        }
        GtkWidget *picker = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        // A calendar serves dates and date-times outside the wheel style; spin buttons serve
        // times, date-times and the wheel. A compact date-time gets both, an inline date the
        // calendar alone, a wheel date three spin buttons.
        if (mode != DateMode::time && style != PickerStyle::wheel) {
            parts_.calendar = gtk_calendar_new();
            g_signal_connect_swapped(parts_.calendar, "day-selected", G_CALLBACK(+[](DatePickerContent *self) {
                                         if (!self->showing_) {
                                             self->dayPicked();
                                         }
                                     }),
                                     this);
            gtk_box_append(GTK_BOX(picker), parts_.calendar);
        }
        if (mode != DateMode::date || style == PickerStyle::wheel) {
            GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
            if (mode != DateMode::time && style == PickerStyle::wheel) {
                // Without a calendar the date is spun too: year, month, day.
                parts_.year = spin(row, 1, 9999);
                parts_.month = spin(row, 1, 12);
                parts_.day = spin(row, 1, 31);
            }
            if (mode != DateMode::date) {
                parts_.hour = twelveHour ? spin(row, 1, 12) : spin(row, 0, 23);
                gtk_box_append(GTK_BOX(row), gtk_label_new(":"));
                parts_.minute = spin(row, 0, 59);
                if (twelveHour) {
                    parts_.meridiem = gtk_toggle_button_new_with_label("AM");
                    gtk_widget_set_valign(parts_.meridiem, GTK_ALIGN_CENTER);
                    g_signal_connect_swapped(parts_.meridiem, "toggled", G_CALLBACK(+[](DatePickerContent *self) {
                                                 if (!self->showing_) {
                                                     self->spun();
                                                 }
                                             }),
                                             this);
                    gtk_box_append(GTK_BOX(row), parts_.meridiem);
                }
            }
            gtk_box_append(GTK_BOX(picker), row);
        }
        if (style == PickerStyle::compact) {
            parts_.compactLabel = plainLabelNew("");
            GtkWidget *button = popoverButtonNew(parts_.compactLabel, picker);
            gtk_widget_set_halign(button, GTK_ALIGN_START);
            parts_.compact = parts_.a11y = parts_.body = button;
        } else {
            parts_.a11y = parts_.body = picker;
        }
        gtk_box_append(GTK_BOX(root_), parts_.body);
    }

    GtkWidget *spin(GtkWidget *row, int lower, int upper)
    {
        GtkWidget *s = gtk_spin_button_new_with_range(lower, upper, 1);
        // Each button wraps alone: a minute that goes from 59 to 0 leaves the hour as it was. The
        // range covers a single field, so a day of 31 in a short month is left for spun to settle.
        gtk_spin_button_set_wrap(GTK_SPIN_BUTTON(s), TRUE);
        gtk_orientable_set_orientation(GTK_ORIENTABLE(s), GTK_ORIENTATION_VERTICAL);
        gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(s), TRUE);
        g_signal_connect_swapped(s, "value-changed", G_CALLBACK(+[](DatePickerContent *self) {
                                     if (!self->showing_) {
                                         self->spun();
                                     }
                                 }),
                                 this);
        gtk_box_append(GTK_BOX(row), s);
        return s;
    }

    // The held moment on the widgets, with our handlers quiet.
    void show(const DatePickerSettings &s)
    {
        // Setting a widget emits the same signals as the user does. If spun ran after the year was
        // written but before the month, it would read a mix of the new and old moments and hand
        // that to state_ as a pick.
        showing_ = true;
        const WallClock f = wallClockOf(state_.held(), s.zone);
        if (parts_.calendar) {
            // Noon keeps clear of clock changes around midnight, and only the day matters to the
            // calendar. A null result, for fields that name no date, leaves the calendar as it
            // was.
            GDateTime *day = g_date_time_new_local(f.year, f.month, f.day, 12, 0, 0);
            if (day) {
                gtk_calendar_select_day(GTK_CALENDAR(parts_.calendar), day);
                g_date_time_unref(day);
            }
        }
        auto set = [](GtkWidget *w, int v) {
            if (w) {
                gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), v);
            }
        };
        set(parts_.year, f.year);
        set(parts_.month, f.month);
        set(parts_.day, f.day);
        if (parts_.meridiem) {
            // 12-hour clock: 0 is 12 AM, 12 is 12 PM.
            set(parts_.hour, f.hour % 12 == 0 ? 12 : f.hour % 12);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(parts_.meridiem), f.hour >= 12);
            gtk_button_set_label(GTK_BUTTON(parts_.meridiem), f.hour >= 12 ? "PM" : "AM");
        } else {
            set(parts_.hour, f.hour);
        }
        set(parts_.minute, f.minute);
        const GenericProps &p = node_->props;
        const std::string text = displayDate(state_.held(), s.mode, p.getString("locale"),
                                             p.getString("hour_format", "auto"), s.zone);
        if (parts_.compactLabel) {
            gtk_label_set_text(GTK_LABEL(parts_.compactLabel), text.c_str());
        }
        // The compact button shows the held moment even with no selection, while the announced
        // value is then empty.
        if (parts_.a11y) {
            applyA11yValue(parts_.a11y, state_.hasSelection() ? text : std::string());
        }
        showing_ = false;
    }

    void dayPicked()
    {
        const DatePickerSettings s = settings();
        // Starts from the held wall clock so that the hour and minute survive a new day: 9 May
        // 14:30 with 12 May picked becomes 12 May 14:30.
        WallClock f = wallClockOf(state_.held(), s.zone);
        GDateTime *day = gtk_calendar_get_date(GTK_CALENDAR(parts_.calendar));
        f.year = g_date_time_get_year(day);
        f.month = g_date_time_get_month(day);
        f.day = g_date_time_get_day_of_month(day);
        g_date_time_unref(day);
        if (auto m = momentOf(f, s.zone)) {
            state_.picked(*m, s);
        }
        // One click completes a date; with a time to set as well, the popover stays open for the
        // spin buttons.
        if (parts_.compact && s.mode == DateMode::date) {
            gtk_menu_button_popdown(GTK_MENU_BUTTON(parts_.compact));
        }
        refresh(); // a pick outside the range shows the bound it was moved to
    }

    void spun()
    {
        const DatePickerSettings s = settings();
        // Fields without a spin button keep the held values, so a time picker keeps its day.
        WallClock f = wallClockOf(state_.held(), s.zone);
        auto get = [](GtkWidget *w, int &into) {
            if (w) {
                into = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w));
            }
        };
        get(parts_.year, f.year);
        get(parts_.month, f.month);
        get(parts_.day, f.day);
        get(parts_.hour, f.hour);
        if (parts_.meridiem) {
            // The remainder makes 12 count as 0 before the half day is added: 12 AM gives 0, 12 PM
            // gives 12 and 11 PM gives 23.
            f.hour = f.hour % 12 + (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(parts_.meridiem)) ? 12 : 0);
        }
        get(parts_.minute, f.minute);
        // Turning the month from 31 January to February leaves a day that does not exist, and
        // momentOf would refuse it. The day is cut to 28 or 29 and refresh shows it; turning on to
        // March keeps that shorter day.
        f.day = std::min(f.day, int(g_date_get_days_in_month(GDateMonth(f.month), GDateYear(f.year))));
        if (auto m = momentOf(f, s.zone)) {
            state_.picked(*m, s);
        }
        refresh();
    }

    DatePickerState state_;
    ThemeWatch theme_;
    std::optional<WidgetCss> css_;
    GtkWidget *root_ = nullptr, *caption_ = nullptr;
    DatePickerParts parts_;
    int shape_ = -2;
    bool showing_ = false;
};

} // namespace

std::unique_ptr<NodeContent> makeDatePickerContent(const FerroUINode &node)
{
    return std::make_unique<DatePickerContent>(node);
}

DatePickerParts datePickerPartsOf(GtkWidget *contentWidget)
{
    // The parts come back as a copy, so read them again after a refresh, which may have replaced
    // the widgets. A widget without the key gives a record of nulls.
    auto *c = static_cast<DatePickerContent *>(g_object_get_data(G_OBJECT(contentWidget), kContentKey));
    return c ? c->parts() : DatePickerParts{};
}

} // namespace ferro
