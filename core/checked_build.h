// REVIEWS_ADDRESS_SANITIZER is 1 under AddressSanitizer (gcc or clang);
// REVIEWS_CHECKED_BUILD is 1 there and in debug builds, where a programming
// error stops the program at once.

#ifndef REVIEWS_CORE_CHECKED_BUILD_H_
#define REVIEWS_CORE_CHECKED_BUILD_H_

#if defined(__SANITIZE_ADDRESS__)
#define REVIEWS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REVIEWS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef REVIEWS_ADDRESS_SANITIZER
#define REVIEWS_ADDRESS_SANITIZER 0
#endif

#if REVIEWS_ADDRESS_SANITIZER || !defined(NDEBUG)
#define REVIEWS_CHECKED_BUILD 1
#else
#define REVIEWS_CHECKED_BUILD 0
#endif

#endif  // REVIEWS_CORE_CHECKED_BUILD_H_
