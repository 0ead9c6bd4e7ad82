#include "core/string_list.h"

#include "core/node_pool.h"

void StringList::append(std::string_view value) {
  link(nodePool().make(value));
}

void StringList::appendStored(std::string_view stored) {
  link(nodePool().makeStored(stored));
}

void StringList::link(StringNode* node) {
  node->prev = tail;
  if (head == nullptr) {
    head = node;
  } else {
    tail->next = node;
  }
  tail = node;
  cursor = nullptr;
}

void StringList::splice(StringNode* chain) {
  if (chain == nullptr) return;
  if (head == nullptr) {
    head = chain;
    tail = chain;
    return;
  }
  StringNode* last = head;
  while (last->next != nullptr) last = last->next;
  last->next = chain;
}
