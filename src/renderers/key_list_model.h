// The model GTK's list views of our lists show: one item per line, named by
// a 64-bit key the list looks its line up by. The list gives the keys, or,
// for a long list drawn by position, only a count (item i's key is i, and
// no key is kept).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <vector>

G_DECLARE_FINAL_TYPE(FerroKeyLine, ferro_key_line, FERRO, KEY_LINE, GObject)
G_DECLARE_FINAL_TYPE(FerroKeyListModel, ferro_key_list_model, FERRO, KEY_LIST_MODEL, GObject)

namespace ferro {

// A new model of no lines; the caller holds the reference.
FerroKeyListModel *keyListModelNew();
guint keyListSize(FerroKeyListModel *model);
// The key of an item the model gave.
uint64_t keyLineKey(gpointer item);

// The lines become those of 'keys', in order. Views hear of a change only
// between the common head and tail, so they keep their place and cells.
void keyListSetKeys(FerroKeyListModel *model, std::vector<uint64_t> keys);
// The lines become 'count' lines named by their positions; views hear of
// lines added or removed at the end.
void keyListSetCount(FerroKeyListModel *model, guint count);

} // namespace ferro
