/*
 * Implements GListModel over either a vector of keys or a bare count, with keyListCount and keyAt
 * hiding which of the two is in use. Items are made on request and carry just their key. The two
 * setters compare the old lines with the new ones, store the new state, and then tell views which
 * range changed.
 */
#include "key_list_model.h"

#include <algorithm>

struct _FerroKeyLine {
    GObject parent_instance;
    guint64 key;
};
G_DEFINE_TYPE(FerroKeyLine, ferro_key_line, G_TYPE_OBJECT)
static void ferro_key_line_class_init(FerroKeyLineClass *) {}
static void ferro_key_line_init(FerroKeyLine *) {}

struct _FerroKeyListModel {
    GObject parent_instance;
    std::vector<uint64_t> *keys; // unused while counted
    guint count;
    bool counted;
};

static guint keyListCount(FerroKeyListModel *self) { return self->counted ? self->count : guint(self->keys->size()); }

static uint64_t keyAt(FerroKeyListModel *self, std::size_t position)
{
    return self->counted ? uint64_t(position) : (*self->keys)[position];
}

static GType keyListItemType(GListModel *) { return ferro_key_line_get_type(); }
static guint keyListItems(GListModel *model) { return keyListCount(FERRO_KEY_LIST_MODEL(model)); }
static gpointer keyListItem(GListModel *model, guint position)
{
    FerroKeyListModel *self = FERRO_KEY_LIST_MODEL(model);
    if (position >= keyListCount(self)) {
        return nullptr;
    }
    auto *line = FERRO_KEY_LINE(g_object_new(ferro_key_line_get_type(), nullptr));
    // The key is copied into the item, so an item a view still holds keeps its key after the model
    // changes.
    line->key = keyAt(self, position);
    return line;
}
static void ferro_key_list_model_model_init(GListModelInterface *iface)
{
    iface->get_item_type = keyListItemType;
    iface->get_n_items = keyListItems;
    iface->get_item = keyListItem;
}
G_DEFINE_TYPE_WITH_CODE(FerroKeyListModel, ferro_key_list_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, ferro_key_list_model_model_init))
static void ferro_key_list_model_finalize(GObject *object)
{
    delete FERRO_KEY_LIST_MODEL(object)->keys;
    G_OBJECT_CLASS(ferro_key_list_model_parent_class)->finalize(object);
}
static void ferro_key_list_model_class_init(FerroKeyListModelClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = ferro_key_list_model_finalize;
}
static void ferro_key_list_model_init(FerroKeyListModel *self)
{
    // GObject runs no C++ constructors, so the vector lives on the heap, from here until finalize.
    self->keys = new std::vector<uint64_t>();
    self->count = 0;
    self->counted = false;
}

namespace ferro {

FerroKeyListModel *keyListModelNew()
{
    return FERRO_KEY_LIST_MODEL(g_object_new(ferro_key_list_model_get_type(), nullptr));
}

guint keyListSize(FerroKeyListModel *model) { return keyListCount(model); }

uint64_t keyLineKey(gpointer item) { return FERRO_KEY_LINE(item)->key; }

void keyListSetKeys(FerroKeyListModel *model, std::vector<uint64_t> keys)
{
    const std::size_t size = keyListCount(model);
    std::size_t head = 0;
    while (head < size && head < keys.size() && keyAt(model, head) == keys[head]) {
        ++head;
    }
    std::size_t tail = 0;
    // Bounding by what the head left over stops a line from being counted twice: from 7,7 to 7 the
    // head is 1 and the tail stays 0, giving one removal.
    while (tail < size - head && tail < keys.size() - head &&
           keyAt(model, size - 1 - tail) == keys[keys.size() - 1 - tail]) {
        ++tail;
    }
    // Worked out before the keys are moved away. From 1,2,3,4 to 1,2,9,4 the head is 2 and the
    // tail 1, so one line is removed and one added at 2.
    const guint removed = guint(size - head - tail), added = guint(keys.size() - head - tail);
    *model->keys = std::move(keys);
    model->counted = false;
    if (removed || added) {
        g_list_model_items_changed(G_LIST_MODEL(model), guint(head), removed, added);
    }
}

void keyListSetCount(FerroKeyListModel *model, guint count)
{
    // Read before the keys are cleared, as a keyed model takes its size from them.
    const guint before = keyListCount(model);
    model->keys->clear();
    model->counted = true;
    model->count = count;
    if (before != count) {
        // One of the two differences is 0: from 5 to 3 lines, 2 are removed at 3 and none added.
        const guint common = std::min(before, count);
        g_list_model_items_changed(G_LIST_MODEL(model), common, before - common, count - common);
    }
}

} // namespace ferro
