// The two searches every duplicate and existence test is built on: whole
// values compared byte for byte, whatever a node's place in its record. The
// first searches of a chain walk it, later ones ask its index; the walks are
// kept on their own as the reference the index is tested against.

#ifndef REVIEWS_CORE_CHAIN_SEARCH_H_
#define REVIEWS_CORE_CHAIN_SEARCH_H_

#include <string_view>

#include "core/string_node.h"

// True when some node from `head` on holds exactly `text`.
bool containsValue(std::string_view text, const StringNode* head);

// True when some node holds `first` and its successor holds `second`. The
// pair may straddle two records; the last node begins no pair.
bool containsPair(std::string_view first, std::string_view second,
                  const StringNode* head);

// The first node from `from` on that holds `first` and is followed by a
// node holding `second`; null when there is none. The walk behind
// walkContainsPair and the review listings.
const StringNode* findPair(std::string_view first, std::string_view second,
                           const StringNode* from);

// The same answers, found by walking the chain node by node.
bool walkContainsValue(std::string_view text, const StringNode* head);
bool walkContainsPair(std::string_view first, std::string_view second,
                      const StringNode* head);

#endif  // REVIEWS_CORE_CHAIN_SEARCH_H_
