// KeyValueMap as an AVL tree with parent links; children are indexed by
// direction (0 left, 1 right) so that one rotation routine serves both sides.

#include "state/key_value_map.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "state/little_endian.h"

struct MapNode {
    MapNode* parent;
    MapNode* child[2];
    uint64_t height;  // of the subtree; 1 for a node without children
    MapEntry entry;
};

struct KeyValueMap {
    MapNode* root;
};

namespace {

constexpr size_t ENTRY_HEAD_SIZE = 8;  // the two 32-bit lengths

uint64_t height(const MapNode* n) { return n ? n->height : 0; }

void update_height(MapNode* n)
{
    const uint64_t h0 = height(n->child[0]);
    const uint64_t h1 = height(n->child[1]);
    n->height = 1 + (h0 > h1 ? h0 : h1);
}

/* Lifts the child on side !dir into n's place and returns it. For dir = 1
 * (a right rotation; dir = 0 is the mirror image):
 *
 *          n                c
 *         / \              / \
 *        c   C    --->    A   n
 *       / \                  / \
 *      A   B                B   C
 *
 * B changes sides; the heights of n and then c are recomputed.
 */
MapNode* rotate(MapNode* n, int dir)
{
    MapNode* c = n->child[!dir];
    MapNode* b = c->child[dir];
    MapNode* p = n->parent;
    n->child[!dir] = b;
    if (b) b->parent = n;
    c->child[dir] = n;
    n->parent = c;
    c->parent = p;
    if (p) p->child[p->child[1] == n] = c;
    update_height(n);
    update_height(c);
    return c;
}

// Restores the AVL condition at n; returns the root of n's subtree.
MapNode* rebalance(MapNode* n)
{
    const uint64_t h0 = height(n->child[0]);
    const uint64_t h1 = height(n->child[1]);
    if (h0 > h1 + 1 || h1 > h0 + 1) {
        const int tall = h1 > h0;
        MapNode* c = n->child[tall];
        if (height(c->child[!tall]) > height(c->child[tall])) rotate(c, tall);
        return rotate(n, !tall);
    }
    update_height(n);
    return n;
}

MapNode* leftmost(MapNode* n)
{
    while (n->child[0]) n = n->child[0];
    return n;
}

MapNode* successor(MapNode* n)
{
    if (n->child[1]) return leftmost(n->child[1]);
    while (n->parent && n->parent->child[1] == n) n = n->parent;
    return n->parent;
}

}  // namespace

int map_compare_keys(const MapEntry* a, const MapEntry* b)
{
    const uint64_t common = a->key_length < b->key_length ? a->key_length : b->key_length;
    for (uint64_t i = 0; i < common; ++i) {
        if (a->key[i] != b->key[i]) return a->key[i] < b->key[i] ? -1 : 1;
        if (a->key[i] == 0) break;
    }
    if (a->key_length == b->key_length) return 0;
    return a->key_length < b->key_length ? -1 : 1;
}

KeyValueMap* map_create()
{
    return static_cast<KeyValueMap*>(calloc(1, sizeof(KeyValueMap)));
}

void map_destroy(KeyValueMap* map)
{
    if (!map) return;
    // Free leaves one by one, climbing back to the parent each time.
    MapNode* n = map->root;
    while (n) {
        if (n->child[0]) {
            n = n->child[0];
        } else if (n->child[1]) {
            n = n->child[1];
        } else {
            MapNode* p = n->parent;
            if (p) p->child[p->child[1] == n] = nullptr;
            free(n);
            n = p;
        }
    }
    free(map);
}

KeyValueMap* map_abandon(KeyValueMap* map, int error)
{
    map_destroy(map);
    errno = error;
    return nullptr;
}

int map_insert(KeyValueMap* map, const void* key, uint64_t key_length, const void* value,
               uint64_t value_length)
{
    MapNode* node = static_cast<MapNode*>(calloc(1, sizeof(MapNode)));
    if (!node) return -1;
    node->height = 1;
    node->entry = {key_length, value_length, static_cast<const uint8_t*>(key),
                   static_cast<const uint8_t*>(value)};

    if (!map->root) {
        map->root = node;
        return 0;
    }
    // Descend to an empty place. Once an equal key is met, the new node goes
    // to the far right of that node's left subtree: its in-order predecessor.
    MapNode* parent = map->root;
    bool met_equal = false;
    for (;;) {
        int dir = 1;
        if (!met_equal) {
            const int order = map_compare_keys(&node->entry, &parent->entry);
            met_equal = order == 0;
            dir = order > 0;
        }
        if (!parent->child[dir]) {
            parent->child[dir] = node;
            node->parent = parent;
            break;
        }
        parent = parent->child[dir];
    }
    MapNode* top = node;
    for (MapNode* n = parent; n; n = n->parent) top = n = rebalance(n);
    map->root = top;
    return 0;
}

const uint8_t* map_find(const KeyValueMap* map, const void* key, uint64_t key_length,
                        uint64_t* value_length)
{
    const MapEntry wanted = {key_length, 0, static_cast<const uint8_t*>(key), nullptr};
    const MapNode* n = map->root;
    while (n) {
        const int order = map_compare_keys(&wanted, &n->entry);
        if (order == 0) {
            *value_length = n->entry.value_length;
            return n->entry.value;
        }
        n = n->child[order > 0];
    }
    return nullptr;
}

void map_for_each(const KeyValueMap* map, MapVisitor visitor, void* context)
{
    MapNode* n = map->root ? leftmost(map->root) : nullptr;
    while (n) {
        MapNode* next = successor(n);
        const MapEntry& e = n->entry;
        if (visitor(e.key, e.key_length, e.value, e.value_length, context) != 0) return;
        n = next;
    }
}

namespace {

struct MapWriter {
    uint8_t* buffer;
    size_t length;
    bool failed;
};

int append_entry(const uint8_t* key, uint64_t key_length, const uint8_t* value,
                 uint64_t value_length, void* context)
{
    MapWriter* w = static_cast<MapWriter*>(context);
    // Lengths the format cannot carry, and empty keys, would give bytes that
    // read back differently or not at all: refuse them rather than truncate.
    const bool representable =
        key_length > 0 && key_length <= UINT32_MAX && value_length <= UINT32_MAX;
    const size_t grow = ENTRY_HEAD_SIZE + key_length + value_length;
    uint8_t* grown = representable && w->length <= SIZE_MAX - grow
                         ? static_cast<uint8_t*>(realloc(w->buffer, w->length + grow))
                         : nullptr;
    if (!grown) {
        w->failed = true;
        return -1;
    }
    uint8_t* out = grown + w->length;
    store_u32_le(out, static_cast<uint32_t>(key_length));
    store_u32_le(out + 4, static_cast<uint32_t>(value_length));
    memcpy(out + ENTRY_HEAD_SIZE, key, key_length);
    if (value_length) memcpy(out + ENTRY_HEAD_SIZE + key_length, value, value_length);
    w->buffer = grown;
    w->length += grow;
    return 0;
}

}  // namespace

uint8_t* map_write(const KeyValueMap* map, size_t* size)
{
    MapWriter w = {nullptr, 0, false};
    map_for_each(map, append_entry, &w);
    if (w.failed || w.length == 0) {
        free(w.buffer);
        return nullptr;
    }
    *size = w.length;
    return w.buffer;
}

KeyValueMap* map_read(const void* bytes, size_t size)
{
    KeyValueMap* map = map_create();
    if (!map) return map_abandon(nullptr, ENOMEM);
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    size_t p = 0;
    while (p < size) {
        const size_t left = size - p;
        if (left < ENTRY_HEAD_SIZE) return map_abandon(map, EINVAL);
        const uint32_t key_length = load_u32_le(in + p);
        const uint32_t value_length = load_u32_le(in + p + 4);
        if (key_length == 0 || key_length > left - ENTRY_HEAD_SIZE ||
            value_length > left - ENTRY_HEAD_SIZE - key_length)
            return map_abandon(map, EINVAL);
        const uint8_t* key = in + p + ENTRY_HEAD_SIZE;
        if (map_insert(map, key, key_length, key + key_length, value_length) != 0)
            return map_abandon(map, ENOMEM);
        p += ENTRY_HEAD_SIZE + key_length + value_length;
    }
    return map;
}
