#include "core/string_list.h"

#include "core/chain_index.h"
#include "core/node_pool.h"

void StringList::append(std::string_view value) {
  StringNode* node = nodePool().make(value);
  appendChain(node, node);
}

void StringList::appendChain(StringNode* first, StringNode* through) {
  first->setPrev(tail);
  if (head == nullptr) {
    head = first;
  } else {
    // After a splice, `tail` is no longer the end: what followed it is
    // cut off, and the chain's index no longer fits.
    if (tail != last) forgetChainIndex(head);
    tail->setNext(first);
    noteLinked(head, first);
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
    noteLinked(head, chain);
  }
  last = chain;
  while (last->next() != nullptr) last = last->next();
}
