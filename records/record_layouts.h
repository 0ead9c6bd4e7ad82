// Where each value sits in the records of the six lists. The listings, the
// login, the completions and the rules take their offsets from here; the
// walks still step node by node, counting these offsets from any node equal
// to the typed city.

#ifndef REVIEWS_RECORDS_RECORD_LAYOUTS_H_
#define REVIEWS_RECORDS_RECORD_LAYOUTS_H_

#include <array>

#include "core/data_lists.h"
#include "core/record_layout.h"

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

// The records of each list, in the order of the data files.
inline constexpr std::array<RecordLayout, kDataFileCount> kRecordOfFile = {
    kProfileRecord, kAccountRecord, kPlaceRecord,
    kReviewRecord,  kPlaceRecord,   kReviewRecord};

#endif  // REVIEWS_RECORDS_RECORD_LAYOUTS_H_
