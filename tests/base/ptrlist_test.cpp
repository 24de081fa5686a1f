/*
 * Tests of PtrList, a growable array of pointers. Non-positive sizes fall back to 10, and the
 * array grows by a fixed step. Reading outside the elements gives null. A search stops at its
 * first hit. Clear and free release the elements only when their flag is 1, skipping nulls.
 */
#include "base/ptrlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Zero or negative values each become 10, as in the first two cases; positive values are kept as
// given.
TEST(PtrList, CapacityAndStepFallBackToTen) {
    struct Case {
        int capacity, step, want_capacity, want_step;
    };
    for (Case c :
         {Case{0, -5, 10, 10}, Case{-1, 0, 10, 10}, Case{8, 8, 8, 8}, Case{128, 8, 128, 8}}) {
        PtrList* list = ptrlist_new(c.capacity, c.step);
        EXPECT_EQ(list->capacity, c.want_capacity) << c.capacity << "," << c.step;
        EXPECT_EQ(list->growth_step, c.want_step) << c.capacity << "," << c.step;
        EXPECT_EQ(list->count, 0);
        ptrlist_free(list, 0);
    }
}

TEST(PtrList, GrowsLinearlyAndKeepsOrder) {
    PtrList* list = ptrlist_new_default();
    int values[25];
    // A push returns the new count, so ten pushes fill the default capacity of 10 without growing
    // it.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ptrlist_push(list, &values[i]), i + 1);
    EXPECT_EQ(list->capacity, 10);
    // The eleventh push grows the capacity by one step, 10 + 10 = 20, and 25 elements need 30:
    // growth is linear, not doubling.
    EXPECT_EQ(ptrlist_push(list, &values[10]), 11);
    EXPECT_EQ(list->capacity, 20);
    for (int i = 11; i < 25; ++i) ptrlist_push(list, &values[i]);
    EXPECT_EQ(list->capacity, 30);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(ptrlist_get(list, i), &values[i]) << i;
    ptrlist_free(list, 0);
}

TEST(PtrList, GetOutsideTheElementsIsNull) {
    // Capacity 1 but no elements: index 0 is not below count, so get gives null.
    PtrList* list = ptrlist_new(1, 1);
    EXPECT_EQ(ptrlist_get(list, 0), nullptr);
    int value = 0;
    ptrlist_push(list, &value);
    ptrlist_push(list, nullptr);
    EXPECT_EQ(ptrlist_get(list, -1), nullptr);
    EXPECT_EQ(ptrlist_get(list, 2), nullptr);
    // An in-range null element also reads as null; only count tells it from a miss.
    EXPECT_EQ(ptrlist_get(list, 1), nullptr);  // a null element is kept as such
    EXPECT_EQ(list->count, 2);
    ptrlist_free(list, 0);
}

int g_predicate_calls = 0;
// Counts the predicate calls so the test can see where contains stops.
int counting_equal(const void* element, const void* key) {
    ++g_predicate_calls;
    return text_equal(element, key);
}

TEST(PtrList, ContainsStopsAtFirstHitAndSkipsEmptyList) {
    PtrList* list = ptrlist_new_default();
    g_predicate_calls = 0;
    EXPECT_EQ(ptrlist_contains(list, "a", counting_equal), 0);
    EXPECT_EQ(g_predicate_calls, 0);

    char a[] = "a", b[] = "b", b2[] = "b";
    ptrlist_push(list, a);
    ptrlist_push(list, b);
    ptrlist_push(list, b2);
    EXPECT_EQ(ptrlist_contains(list, "b", counting_equal), 1);
    // Two calls: "a" fails, the first "b" hits, and b2 is never compared.
    EXPECT_EQ(g_predicate_calls, 2);
    EXPECT_EQ(ptrlist_contains(list, "B", counting_equal), 0);
    ptrlist_free(list, 0);
}

TEST(PtrList, ClearReleasesOnlyWhenAsked) {
    PtrList* list = ptrlist_new(2, 2);
    char* kept = strdup("kept");
    ptrlist_push(list, kept);
    ptrlist_clear(list, 0);
    EXPECT_EQ(list->count, 0);
    // Clear nulls the slots as well as resetting count.
    EXPECT_EQ(list->items[0], nullptr);
    EXPECT_STREQ(kept, "kept");  // still alive: the sanitizer would report a freed block
    std::free(kept);

    // Released exactly once each (a double release would stop the test), nulls skipped.
    ptrlist_push(list, strdup("x"));
    ptrlist_push(list, nullptr);
    ptrlist_push(list, strdup("y"));
    ptrlist_clear(list, 1);
    EXPECT_EQ(list->count, 0);
    // The capacity grown by the third push (2 + 2 = 4) survives the clear.
    EXPECT_EQ(list->capacity, 4);
    ptrlist_push(list, strdup("z"));
    ptrlist_free(list, 1);  // the leak checker fails the test if "z" stays
    ptrlist_free(nullptr, 1);
}

TEST(PtrList, TextEqual) {
    char text[] = "Abc";
    // The comparison is case-sensitive and exact in length, and null never matches.
    EXPECT_EQ(text_equal(text, text), 1);
    EXPECT_EQ(text_equal(text, "Abc"), 1);
    EXPECT_EQ(text_equal(text, "abc"), 0);
    EXPECT_EQ(text_equal(text, "Ab"), 0);
    EXPECT_EQ(text_equal(text, nullptr), 0);
    EXPECT_EQ(text_equal("红色", "红色"), 1);
}

}  // namespace
