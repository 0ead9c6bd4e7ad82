// Realistic values for the six data files, for the benchmarks and the
// generator: cities repeated across records, names, descriptions, classes,
// prices and reviews of existing places. The same size and seed give the
// same values.

#ifndef REVIEWS_TESTING_DATASET_H_
#define REVIEWS_TESTING_DATASET_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct StringList;

// The reference set: 100,000 hotels and restaurants, 50,000 reviews of each
// and 10,000 users.
inline constexpr long kReferenceValues = 1'470'000;

// The six lists in data file order, about `values` values in all, in the
// proportions of the reference set.
std::array<std::vector<std::string>, 6> makeDataSet(long values, uint64_t seed);

// Hotel records in one city (five values each) whose city-and-name pairs the
// chain index files, under `hashSeed`, in the first 512th of any
// table: a hotels file made for a known seed. With `crafted` false, as many
// records with names of the same kind, not chosen.
std::vector<std::string> collidingHotels(long records, uint64_t hashSeed,
                                         bool crafted);

// Appends hotel records of `values` values in all to `list`: 300 cities in
// turn, a name of each record's own, one description, classes 1 to 5 and
// prices 40 to 239. What the index benchmarks check against.
void appendPlainHotels(StringList& list, long values);

#endif  // REVIEWS_TESTING_DATASET_H_
