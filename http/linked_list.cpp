/*
 * calloc gives an empty head (null first, count 0); append walks to the tail, removal walks to the
 * index, and list_free releases nodes and head but leaves every item to the caller.
 */
#include "http/linked_list.h"

#include <cstdlib>

LinkedList* list_new() {
    return static_cast<LinkedList*>(std::calloc(1, sizeof(LinkedList)));
}

int list_append(LinkedList* list, void* item) {
    if (list == nullptr) return 0;
    auto* node = static_cast<ListNode*>(std::malloc(sizeof(ListNode)));
    if (node == nullptr) return 0;
    *node = ListNode{item, nullptr};
    // Walking by pointer-to-link lets an empty list and a filled one take the same store; each
    // append costs a walk over all nodes.
    ListNode** link = &list->first;
    while (*link != nullptr) link = &(*link)->next;
    *link = node;
    ++list->count;
    return 1;
}

void* list_remove_at(LinkedList* list, int index) {
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    ListNode** link = &list->first;
    // The range check above ensures each of these index steps meets a node.
    for (int i = 0; i < index; ++i) link = &(*link)->next;
    ListNode* node = *link;
    *link = node->next;
    --list->count;
    void* item = node->item;
    std::free(node);
    return item;
}

void list_free(LinkedList* list) {
    if (list == nullptr) return;
    while (list->first != nullptr) {
        ListNode* next = list->first->next;
        std::free(list->first);
        list->first = next;
    }
    std::free(list);
}
