#include "core/string_list.h"

#include "core/list_arena.h"

void StringList::append(std::string_view value) {
  StringNode* node = nodePool().make(value);
  appendChain(node, node);
}

void StringList::appendChain(StringNode* first, StringNode* through) {
  nodePool().setPrev(first, tail);
  if (head == nullptr) {
    head = first;
  } else {
    // After a splice, `tail` is no longer the end: what followed it is
    // cut off, and the chain's index no longer fits.
    if (tail != last) ListArena::current().indexes.cutOff(head);
    tail->setNext(first);
    ListArena::current().indexes.linked(head, first);
  }
  tail = last = through;
  cursor = nullptr;
}

void StringList::splice(StringNode* chain) {
  if (chain == nullptr) return;
  if (head == nullptr) {
    head = chain;
    tail = chain;
  } else {
    last->setNext(chain);
    ListArena::current().indexes.linked(head, chain);
  }
  last = chain;
  while (last->next() != nullptr) last = last->next();
}
