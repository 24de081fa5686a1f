#pragma once
// HashMap: chained hash map from keys to values, both untyped pointers. The map owns
// its bucket array and entry records; keys and values belong to the map's user and are
// only ever hashed and compared through the two functions given at creation. The
// capacity is always a power of two, so a bucket is hash & (capacity - 1); the map
// doubles when count reaches threshold and never shrinks. No lock: the user guards it.
// It lives in http/ beside its only user, the connection pools (keyed "%s:%d"); the rest
// of the program keeps typed std:: containers. hashmap_free is the map's release: the
// pools live as long as the process, and the map's own tests release what they make.
#include <cstdint>

using HashFn = uint32_t (*)(const void* key);
// Non-zero when the stored key and the probe key are equal.
using EqualFn = int (*)(const void* stored_key, const void* probe_key);

struct HashEntry {
    uint32_t hash;  // the key's hash as computed when the entry was made
    void* key;
    void* value;
    HashEntry* next;  // next entry in the bucket's chain (insertion order)
};

struct HashMap {
    int32_t count;
    int32_t capacity;   // number of buckets
    int32_t threshold;  // (int)(capacity * loadFactor)
    float loadFactor;
    HashEntry* buckets;  // `capacity` chain heads; only their `next` is meaningful
    HashFn hashFn;
    EqualFn equalFn;
};

// 16 buckets, load factor 0.75 (threshold 12). Null when memory cannot be had.
HashMap* hashmap_new(HashFn hashFn, EqualFn equalFn);
// Stores the pair. An equal key present: its value is replaced and the old value
// returned; the entry keeps its first key pointer (the caller still owns the new one).
// Otherwise the pair is added and the result is null (also when memory for the entry
// cannot be had: then nothing is added and hashmap_get answers null for the key).
void* hashmap_put(HashMap* map, void* key, void* value);
// The value stored under an equal key, or null.
void* hashmap_get(const HashMap* map, const void* key);
// Releases the buckets, the entries and the map, never the keys or values.
void hashmap_free(HashMap* map);

// Text keys: hash * 31 + byte over the bytes taken as signed 8-bit values, wrapping.
uint32_t string_hash(const void* text);
// 1 when both are the same pointer or the texts are byte-for-byte equal.
int string_equal(const void* a, const void* b);
