/*
 * Tests the string hash and key-equality helpers, then the chained hash map and the singly linked
 * list built on them. The map is built from a hash callback and an equality callback. The tests
 * read its capacity, threshold, count and bucket chains directly to check growth, replacement and
 * collision order. A hash that maps digit keys to their own number, and an equality function that
 * counts its calls, let one test steer keys into one bucket. The list tests walk nodes from first
 * through next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/hashmap.h"
#include "http/linked_list.h"

namespace {

TEST(StringHash, SignedBytesAndWrapping) {
    EXPECT_EQ(string_hash(""), 0u);
    // Worked value: 'a' is 97 and 'b' is 98, so the hash is 97 * 31 + 98 = 3105.
    EXPECT_EQ(string_hash("ab"), 3105u);
    // Byte 0xB0 enters the sum as a signed char, -80, so the unsigned result is that negative
    // value wrapped to 32 bits.
    EXPECT_EQ(string_hash("\xB0"), static_cast<uint32_t>(-80));
    // 97 * 31 + (-80) = 2927: the signed byte is added after the earlier bytes are multiplied.
    EXPECT_EQ(string_hash("a\xB0"), static_cast<uint32_t>(97 * 31 - 80));
    // Long texts wrap in 32 bits like Java's String.hashCode.
    EXPECT_EQ(string_hash("hello world, hello world"), 719808652u);
}

TEST(StringEqual, PointerOrBytes) {
    const char* a = "Host:80";
    std::string b = "Host:80";
    // One pointer passed twice counts as equal, and so do two pointers to the same bytes; the
    // case-changed text does not.
    EXPECT_EQ(string_equal(a, a), 1);
    EXPECT_EQ(string_equal(a, b.c_str()), 1);
    EXPECT_EQ(string_equal(a, "host:80"), 0);
}

// Keys are small integers boxed in texts; this hash puts key k in bucket k % capacity
// and lets a test pick colliding keys.
uint32_t number_hash(const void* key) {
    // std::stoul reads the key's digits, so "17" hashes to 17 and, with 16 buckets, lands in
    // bucket 17 & 15 = 1.
    return static_cast<uint32_t>(std::stoul(static_cast<const char*>(key)));
}
// Counts every equality call so a test can prove the map never compared keys.
int equal_calls = 0;
int counting_equal(const void* a, const void* b) {
    ++equal_calls;
    return string_equal(a, b);
}

TEST(HashMap, GrowsAtThresholdAndKeepsEntries) {
    HashMap* map = hashmap_new(string_hash, string_equal);
    ASSERT_NE(map, nullptr);
    // The threshold is three quarters of the capacity: 12 of 16.
    EXPECT_EQ(map->capacity, 16);
    EXPECT_EQ(map->threshold, 12);
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i) keys.push_back("h" + std::to_string(i) + ":80");
    for (int i = 0; i < 30; ++i) {
        // A put of a new key returns nullptr; a replaced key returns the value it had.
        EXPECT_EQ(hashmap_put(map, keys[i].data(), &keys[i]), nullptr);
        // Count is i + 1. The capacity doubles once the count reaches the threshold: 32 from the
        // 12th put (threshold 24), and 64 from the 24th put (threshold 48).
        int expected_capacity = i + 1 < 12 ? 16 : (i + 1 < 24 ? 32 : 64);
        EXPECT_EQ(map->capacity, expected_capacity) << "after " << i + 1 << " puts";
    }
    EXPECT_EQ(map->count, 30);
    EXPECT_EQ(map->threshold, 48);
    for (int i = 0; i < 30; ++i) {
        // The copy has its own buffer, so the lookup must match by bytes, not by pointer.
        std::string probe = keys[i];  // another pointer, same bytes
        EXPECT_EQ(hashmap_get(map, probe.c_str()), &keys[i]);
    }
    EXPECT_EQ(hashmap_get(map, "absent"), nullptr);
    hashmap_free(map);
}

TEST(HashMap, ReplaceKeepsFirstKeyPointer) {
    HashMap* map = hashmap_new(string_hash, string_equal);
    std::string first = "k", second = "k";
    int one = 1, two = 2;
    EXPECT_EQ(hashmap_put(map, first.data(), &one), nullptr);
    // The second key has equal bytes but a new pointer. The put replaces the value, returns the
    // old one and leaves the count at 1.
    EXPECT_EQ(hashmap_put(map, second.data(), &two), &one);
    EXPECT_EQ(map->count, 1);
    // The bucket index is the hash masked by capacity - 1. buckets[i] is a head node whose next is
    // the first entry, which still holds the first key's pointer.
    EXPECT_EQ(map->buckets[string_hash("k") & 15].next->key, first.data());
    EXPECT_EQ(hashmap_get(map, "k"), &two);
    hashmap_free(map);
}

TEST(HashMap, CollisionsAndHashCheckBeforeEquality) {
    HashMap* map = hashmap_new(number_hash, counting_equal);
    // 1, 17 and 33 are all equal to 1 modulo 16.
    std::string k1 = "1", k17 = "17", k33 = "33";  // all in bucket 1 of 16
    int a = 0, b = 0;
    hashmap_put(map, k1.data(), &a);
    hashmap_put(map, k17.data(), &b);
    // A colliding key joins the end of its chain.
    EXPECT_EQ(map->buckets[1].next->key, k1.data());  // chained in insertion order
    EXPECT_EQ(map->buckets[1].next->next->key, k17.data());
    EXPECT_EQ(hashmap_get(map, "1"), &a);
    EXPECT_EQ(hashmap_get(map, "17"), &b);
    equal_calls = 0;
    // Key 33 shares the bucket, but its hash differs from 1 and 17. Comparing hashes first means
    // the equality function is never called.
    EXPECT_EQ(hashmap_get(map, k33.c_str()), nullptr);
    EXPECT_EQ(equal_calls, 0);
    hashmap_free(map);
}

// Gathers the items from first to last so a test can compare the whole order at once.
std::vector<void*> items_of(const LinkedList* list) {
    std::vector<void*> items;
    for (ListNode* node = list->first; node != nullptr; node = node->next)
        items.push_back(node->item);
    return items;
}

TEST(LinkedList, AppendAndRemoveAt) {
    int x = 0, y = 0, z = 0;
    LinkedList* list = list_new();
    // list_append returns 1 on success; for a null list it returns 0 (checked below).
    EXPECT_EQ(list_append(list, &x), 1);
    list_append(list, &y);
    list_append(list, &z);
    EXPECT_EQ(list->count, 3);
    // Index 3 equals the count and -1 is negative; both are out of range, return nullptr and leave
    // the list as it was.
    EXPECT_EQ(list_remove_at(list, 3), nullptr);
    EXPECT_EQ(list_remove_at(list, -1), nullptr);
    EXPECT_EQ(list_remove_at(list, 2), &z);
    EXPECT_EQ(items_of(list), (std::vector<void*>{&x, &y}));
    EXPECT_EQ(list_remove_at(list, 0), &x);
    EXPECT_EQ(list->first->item, &y);
    // After two removals only index 0 remains, so index 1 is out of range and the count stays 1.
    EXPECT_EQ(list_remove_at(list, 1), nullptr);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list_append(nullptr, &x), 0);
    list_free(list);
}

}  // namespace
