/*
 * Implements the growable pointer list. Every allocation goes through one checked malloc that
 * aborts the process on failure. A push grows the array by a fixed step when it is full, and clear
 * or free releases the elements with free() only when asked. Lookup is a linear scan with a
 * predicate the caller passes in, and text_equal is one such predicate for NUL-terminated texts.
 */
#include "base/ptrlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultSlots = 10;

// The lists hold the program's own working data; without memory there is no
// sensible way on, so the process ends with a note instead of writing through null.
void* checked_alloc(std::size_t bytes) {
    // malloc(0) may return null, which would read as a failure here, so a request of zero bytes
    // asks for one.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        std::fputs("out of memory\n", stderr);
        std::abort();
    }
    return block;
}

void grow_if_full(PtrList* list) {
    if (list->count < list->capacity) return;
    // Growth is linear: with a step of 10, a full list of 10 slots grows to 20, then to 30. The
    // pointers are copied over before the old array is freed.
    int capacity = list->count + list->growth_step;
    void** items = static_cast<void**>(checked_alloc(sizeof(void*) * capacity));
    if (list->count > 0) std::memcpy(items, list->items, sizeof(void*) * list->count);
    std::free(list->items);
    list->items = items;
    list->capacity = capacity;
}

}  // namespace

PtrList* ptrlist_new(int capacity, int growth_step) {
    auto* list = static_cast<PtrList*>(checked_alloc(sizeof(PtrList)));
    list->capacity = capacity > 0 ? capacity : kDefaultSlots;
    list->growth_step = growth_step > 0 ? growth_step : kDefaultSlots;
    list->count = 0;
    list->items = static_cast<void**>(checked_alloc(sizeof(void*) * list->capacity));
    return list;
}

PtrList* ptrlist_new_default() {
    return ptrlist_new(kDefaultSlots, kDefaultSlots);
}

int ptrlist_push(PtrList* list, void* element) {
    grow_if_full(list);
    list->items[list->count++] = element;
    return list->count;
}

void* ptrlist_get(const PtrList* list, int index) {
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    return list->items[index];
}

int ptrlist_contains(const PtrList* list, const void* key, PtrListEquals equals) {
    if (list == nullptr) return 0;
    for (int i = 0; i < list->count; ++i) {
        if (equals(list->items[i], key) != 0) return 1;
    }
    return 0;
}

void ptrlist_clear(PtrList* list, int release) {
    if (list == nullptr) return;
    for (int i = 0; i < list->count; ++i) {
        if (release != 0 && list->items[i] != nullptr) std::free(list->items[i]);
        list->items[i] = nullptr;
    }
    list->count = 0;
}

void ptrlist_free(PtrList* list, int release) {
    if (list == nullptr) return;
    // Clearing first releases the elements while the array that points to them still exists.
    ptrlist_clear(list, release);
    std::free(list->items);
    std::free(list);
}

int text_equal(const void* element, const void* key) {
    // The same pointer, including two nulls, counts as equal before a single null is ruled out for
    // strcmp.
    if (element == key) return 1;
    if (element == nullptr || key == nullptr) return 0;
    return std::strcmp(static_cast<const char*>(element), static_cast<const char*>(key)) == 0;
}
