#pragma once

// Whether this build runs under AddressSanitizer or ThreadSanitizer (GCC
// and Clang say so differently). Tests that limit the address space skip
// there: the sanitizers reserve large ranges of their own.

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testing_support
