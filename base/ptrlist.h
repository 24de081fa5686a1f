#pragma once
// PtrList: growable array of untyped pointers kept in insertion order.
// Grows linearly by `growth_step` slots when full (never doubles). Elements are
// opaque; the list releases them (with free()) only when asked to by clear/free.
// No lock: one thread at a time.

struct PtrList {
    void** items;
    int capacity;
    int growth_step;
    int count;
};

// Equality predicate, called as (element, key); 1 for equal, 0 otherwise.
using PtrListEquals = int (*)(const void* element, const void* key);

// Capacity or step of 0 or less become 10. Never returns null.
PtrList* ptrlist_new(int capacity, int growth_step);
PtrList* ptrlist_new_default();
// Appends after growing if full; returns the new count.
int ptrlist_push(PtrList* list, void* element);
// Null when index < 0 or index >= count.
void* ptrlist_get(const PtrList* list, int index);
// 1 when equals(element, key) answers non-zero for some element (from index 0), else 0.
int ptrlist_contains(const PtrList* list, const void* key, PtrListEquals equals);
// Nulls every slot below count, releasing non-null elements with free() when release != 0.
void ptrlist_clear(PtrList* list, int release);
// ptrlist_clear, then releases the array and the record. A null list is ignored.
void ptrlist_free(PtrList* list, int release);
// 1 when same pointer or byte-equal NUL-terminated texts; case matters.
int text_equal(const void* element, const void* key);
