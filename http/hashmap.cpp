/*
 * Implements the chained map. A lookup masks the hash to its bucket and walks that chain,
 * comparing the stored hash first and then the keys through equalFn. put replaces a found value or
 * appends a new entry at the chain's end, doubling the bucket array once count reaches threshold.
 * Bucket heads are entries used only for their next, so appending needs no special case for an
 * empty bucket.
 */
#include "http/hashmap.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultSize = 16;
constexpr float kDefaultLoadFactor = 0.75f;

// Appends `entry` at the end of the chain that starts after `head`.
void chain_append(HashEntry* head, HashEntry* entry) {
    HashEntry* last = head;
    while (last->next != nullptr) last = last->next;
    entry->next = nullptr;
    last->next = entry;
}

HashEntry* find_entry(const HashMap* map, const void* key, uint32_t hash) {
    // capacity is a power of two, so the mask always lands in range: hash 37 with 16 buckets gives
    // 37 & 15 = 5.
    HashEntry* entry = map->buckets[hash & static_cast<uint32_t>(map->capacity - 1)].next;
    for (; entry != nullptr; entry = entry->next) {
        // Hashes are compared first, so equalFn runs only for keys that hash alike.
        if (entry->hash == hash && map->equalFn(entry->key, key) != 0) return entry;
    }
    return nullptr;
}

// Moves every entry into a bucket array twice as large, keeping their relative order
// within each new bucket. When the larger array cannot be had the map stays as it is.
void grow(HashMap* map) {
    int32_t new_capacity = map->capacity * 2;
    // calloc zeroes every head's next, so each new chain starts empty.
    auto* buckets = static_cast<HashEntry*>(std::calloc(new_capacity, sizeof(HashEntry)));
    if (buckets == nullptr) return;
    for (int32_t i = 0; i < map->capacity; ++i) {
        HashEntry* entry = map->buckets[i].next;
        while (entry != nullptr) {
            HashEntry* next = entry->next;
            // The stored hash places the entry, so hashFn is not called again; one more mask bit
            // sends an entry of old bucket 5 to 5 or 21 when 16 buckets grow to 32.
            chain_append(&buckets[entry->hash & static_cast<uint32_t>(new_capacity - 1)], entry);
            entry = next;
        }
    }
    std::free(map->buckets);
    map->buckets = buckets;
    map->capacity = new_capacity;
    // 32 buckets at 0.75 give threshold 24.
    map->threshold = static_cast<int32_t>(new_capacity * map->loadFactor);
}

}  // namespace

HashMap* hashmap_new(HashFn hashFn, EqualFn equalFn) {
    auto* map = static_cast<HashMap*>(std::calloc(1, sizeof(HashMap)));
    if (map == nullptr) return nullptr;
    map->buckets = static_cast<HashEntry*>(std::calloc(kDefaultSize, sizeof(HashEntry)));
    if (map->buckets == nullptr) {
        std::free(map);
        return nullptr;
    }
    map->capacity = kDefaultSize;
    map->loadFactor = kDefaultLoadFactor;
    map->threshold = static_cast<int32_t>(kDefaultSize * kDefaultLoadFactor);
    map->hashFn = hashFn;
    map->equalFn = equalFn;
    return map;
}

void* hashmap_put(HashMap* map, void* key, void* value) {
    if (map == nullptr) return nullptr;
    uint32_t hash = map->hashFn(key);
    if (HashEntry* found = find_entry(map, key, hash)) {
        void* old = found->value;
        found->value = value;
        return old;
    }
    auto* entry = static_cast<HashEntry*>(std::malloc(sizeof(HashEntry)));
    if (entry == nullptr) return nullptr;
    *entry = HashEntry{hash, key, value, nullptr};
    chain_append(&map->buckets[hash & static_cast<uint32_t>(map->capacity - 1)], entry);
    // count is raised before the check, so the 12th new key in 16 buckets makes the map grow to
    // 32.
    if (++map->count >= map->threshold) grow(map);
    return nullptr;
}

void* hashmap_get(const HashMap* map, const void* key) {
    if (map == nullptr) return nullptr;
    HashEntry* entry = find_entry(map, key, map->hashFn(key));
    return entry != nullptr ? entry->value : nullptr;
}

void hashmap_free(HashMap* map) {
    if (map == nullptr) return;
    // Each chain is walked keeping next before its entry is freed; the heads go with the bucket
    // array.
    for (int32_t i = 0; i < map->capacity; ++i) {
        HashEntry* entry = map->buckets[i].next;
        while (entry != nullptr) {
            HashEntry* next = entry->next;
            std::free(entry);
            entry = next;
        }
    }
    std::free(map->buckets);
    std::free(map);
}

uint32_t string_hash(const void* text) {
    uint32_t hash = 0;
    // Bytes are read as signed, so a byte of 0x80 or above adds its negative value, wrapped into
    // uint32_t: 0xE4 adds 2^32 - 28.
    for (const auto* p = static_cast<const signed char*>(text); *p != 0; ++p) {
        // For "ab": 97 * 31 + 98 = 3105.
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(*p));
    }
    return hash;
}

int string_equal(const void* a, const void* b) {
    // The pointer test comes before the null checks, so two nulls compare equal while one null
    // never matches.
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0 ? 1 : 0;
}
