/*
 * Keeps one record per widget, attached to it as GObject data, and sends texts to GTK through a
 * single helper that is told which property to change and which record slot mirrors it. The
 * setters compare with that slot first, so a repeated text causes no GTK call. The reader returns
 * a copy and never creates a record.
 */
#include "accessibility.h"

namespace ferro {

namespace {

constexpr const char *kRecordKey = "ferro-a11y-record";

A11yRecord &recordOf(GtkWidget *widget)
{
    auto *record = static_cast<A11yRecord *>(g_object_get_data(G_OBJECT(widget), kRecordKey));
    if (!record) {
        record = new A11yRecord;
        // The widget owns the record and deletes it when finalized, so the returned reference must
        // not be kept beyond the widget's life.
        g_object_set_data_full(G_OBJECT(widget), kRecordKey, record,
                               [](gpointer p) { delete static_cast<A11yRecord *>(p); });
    }
    return *record;
}

void apply(GtkWidget *widget, GtkAccessibleProperty property, std::optional<std::string> A11yRecord::*slot,
           const std::string &text)
{
    A11yRecord &record = recordOf(widget);
    if (text.empty()) {
        // Resets only what was set through here, so an empty text on an untouched widget makes no
        // GTK call.
        if (record.*slot) {
            gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), property);
            (record.*slot).reset();
        }
        return;
    }
    if (record.*slot == text) {
        return;
    }
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), property, text.c_str(), -1);
    record.*slot = text;
}

} // namespace

void applyA11yLabel(GtkWidget *widget, const std::string &label)
{
    apply(widget, GTK_ACCESSIBLE_PROPERTY_LABEL, &A11yRecord::label, label);
}

void applyA11yHint(GtkWidget *widget, const std::string &hint)
{
    apply(widget, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, &A11yRecord::hint, hint);
}

void applyA11yValue(GtkWidget *widget, const std::string &value)
{
    apply(widget, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, &A11yRecord::value, value);
}

A11yRecord a11yRecordOf(GtkWidget *widget)
{
    auto *record = static_cast<A11yRecord *>(g_object_get_data(G_OBJECT(widget), kRecordKey));
    return record ? *record : A11yRecord{};
}

} // namespace ferro
