// The unit of storage: one list for each kind of data the program keeps, in
// the order of the data files. Copying a Registry copies links only;
// destroying one frees no node.

#ifndef REVIEWS_CORE_REGISTRY_H_
#define REVIEWS_CORE_REGISTRY_H_

#include "core/string_list.h"

struct Registry {
  StringList profiles;
  StringList accounts;
  StringList hotels;
  StringList hotelReviews;
  StringList restaurants;
  StringList restaurantReviews;
};

#endif  // REVIEWS_CORE_REGISTRY_H_
