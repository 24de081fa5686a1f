#pragma once
// LinkedList: singly linked list of untyped items. The list owns its head and nodes,
// never the items. No lock: the user guards it.

struct ListNode {
    void* item;
    ListNode* next;
};

struct LinkedList {
    ListNode* first;
    int count;
};

// A new empty list; null when memory cannot be had.
LinkedList* list_new();
// Adds the item after the last node. Returns 1, or 0 when the list is null or memory
// for the node cannot be had (then nothing changed).
int list_append(LinkedList* list, void* item);
// Unlinks and releases the node at `index` (0 = first) and returns its item; an index
// outside 0..count-1 returns null and changes nothing.
void* list_remove_at(LinkedList* list, int index);
// Releases the nodes and the head, never the items. A null list is ignored.
void list_free(LinkedList* list);
