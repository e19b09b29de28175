// A renderer's content kept on its content widget under a key of its own,
// for the accessors tests and benchmarks reach the content's parts by.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <type_traits>

namespace ferro {

// The content under 'key' on 'widget', or null (also for a null widget).
template <typename Content>
Content *contentUnder(GtkWidget *widget, const char *key)
{
    return widget ? static_cast<Content *>(g_object_get_data(G_OBJECT(widget), key)) : nullptr;
}

// A copy of what 'part' gives of the content under 'key', or an empty
// value (null for a pointer) when there is none.
template <typename Content, typename Part>
auto contentPart(GtkWidget *widget, const char *key, Part part) -> std::decay_t<std::invoke_result_t<Part, Content &>>
{
    using Value = std::decay_t<std::invoke_result_t<Part, Content &>>;
    Content *content = contentUnder<Content>(widget, key);
    return content ? Value(std::invoke(part, *content)) : Value{};
}

} // namespace ferro
