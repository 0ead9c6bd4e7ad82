// Where each value sits in the records of the six lists: how many values a
// record holds and the offset of each field from the record's first value.
// The listings, the login, the completions and the journal's checks take
// their offsets from here.
// The walks still step node by node: a candidate record starts at any node
// equal to the typed city, and these offsets are counted from that node.

#ifndef REVIEWS_CORE_RECORD_LAYOUT_H_
#define REVIEWS_CORE_RECORD_LAYOUT_H_

struct RecordLayout {
  int values;  // values per record
  int city;    // offset of the city
  int name;    // offset of the name (of the place, or the user name)
};

// Hotels and restaurants: city, name, description or address, class or
// cuisine, price.
inline constexpr RecordLayout kPlaceRecord{5, 0, 1};
inline constexpr int kPlaceFeature = 3;  // the class, or the cuisine
inline constexpr int kPlacePrice = 4;

// Hotel and restaurant reviews: city, name, classification, comment.
inline constexpr RecordLayout kReviewRecord{4, 0, 1};

// Accounts: user name, e-mail, password. They name no city.
inline constexpr RecordLayout kAccountRecord{3, -1, 0};
inline constexpr int kAccountEmail = 1;
inline constexpr int kAccountPassword = 2;

// Profiles: user name, name, address, e-mail.
inline constexpr RecordLayout kProfileRecord{4, -1, 0};

#endif  // REVIEWS_CORE_RECORD_LAYOUT_H_
