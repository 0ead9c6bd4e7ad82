// REVIEWS_CHECKED_BUILD is 1 in the builds that check more than they must
// (AddressSanitizer: the sanitize and fuzz presets) and in debug builds,
// where a programming error stops the program at once.

#ifndef REVIEWS_CORE_CHECKED_BUILD_H_
#define REVIEWS_CORE_CHECKED_BUILD_H_

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
#define REVIEWS_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REVIEWS_CHECKED_BUILD 1
#endif
#endif
#ifndef REVIEWS_CHECKED_BUILD
#define REVIEWS_CHECKED_BUILD 0
#endif

#endif  // REVIEWS_CORE_CHECKED_BUILD_H_
