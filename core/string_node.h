// One value of a list and its link, in 12 bytes: its text by place and
// size in the current arena's text block, the next node by place in the
// node array (list_arena.h). Nodes are shared between lists and live as
// long as their arena.

#ifndef REVIEWS_CORE_STRING_NODE_H_
#define REVIEWS_CORE_STRING_NODE_H_

#include <cstdint>
#include <string_view>

struct StringNode;
class ListArena;

// Where an arena's node array and text block start (list_arena.h).
struct NodeBases {
  char* text = nullptr;
  StringNode* nodes = nullptr;
  ListArena* arena = nullptr;  // whose they are

  // The current arena's: the one process-wide state there is, so that a
  // node can name its text and its neighbours in 32 bits each.
  static inline NodeBases* current = nullptr;
};

struct StringNode {
  // The stored value, which never holds a line end.
  std::string_view value() const {
    return {NodeBases::current->text + textAt, textSize};
  }
  // The following node; null on the last node of a chain. Nodes made one
  // after another sit side by side, and saying so first lets a walk go on
  // to the next node before this one's link has been read.
  StringNode* next() const {
    StringNode* beside = const_cast<StringNode*>(this) + 1;
    if (nextAt == placeOf(beside)) return beside;
    return nodeAt(nextAt);
  }
  // The list's tail when this node was appended. Not kept in the node,
  // since nothing but a check reads it: a node filled right after the one
  // before it in a chain has that one, and the pool records it for the
  // first node of each chain appended (NodePool::setPrev).
  StringNode* prev() const;

  // `stored` is text the pool keeps (NodePool::reserveText), or empty.
  void setValue(std::string_view stored) {
    textAt =
        stored.empty()
            ? 0
            : static_cast<uint32_t>(stored.data() - NodeBases::current->text);
    textSize = static_cast<uint32_t>(stored.size());
  }
  void setNext(const StringNode* node) { nextAt = placeOf(node); }

 private:
  // 0 for none, else one more than the node's index in the array.
  static StringNode* nodeAt(uint32_t place) {
    return place == 0 ? nullptr : NodeBases::current->nodes + (place - 1);
  }
  static uint32_t placeOf(const StringNode* node) {
    return node == nullptr
               ? 0
               : static_cast<uint32_t>(node - NodeBases::current->nodes) + 1;
  }

  uint32_t textAt = 0;
  uint32_t textSize = 0;
  uint32_t nextAt = 0;
};

#endif  // REVIEWS_CORE_STRING_NODE_H_
