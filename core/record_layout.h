// How a kind of record sits in its list: how many values it holds and the
// offsets of the city and the name from its first value (-1 where it has
// none). The records floor (records/record_layouts.h) gives the six.

#ifndef REVIEWS_CORE_RECORD_LAYOUT_H_
#define REVIEWS_CORE_RECORD_LAYOUT_H_

struct RecordLayout {
  int values;  // values per record
  int city;    // offset of the city
  int name;    // offset of the name (of the place, or the user name)
};

#endif  // REVIEWS_CORE_RECORD_LAYOUT_H_
