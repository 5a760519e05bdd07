#pragma once

// Whether this build (the tests and the tool alike) runs under
// AddressSanitizer or ThreadSanitizer; GCC and Clang say so differently.
// Tests that limit the address space skip under either (the sanitizers
// reserve large ranges of their own); tests of signals skip under
// ThreadSanitizer, whose runtime takes every signal first.

namespace testing_support {

#if defined(__has_feature)
#define BQ_AUTHKEY_HAS_FEATURE(name) __has_feature(name)
#else
#define BQ_AUTHKEY_HAS_FEATURE(name) 0
#endif

#if defined(__SANITIZE_THREAD__) || BQ_AUTHKEY_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || BQ_AUTHKEY_HAS_FEATURE(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = kThreadSanitized;
#endif

#undef BQ_AUTHKEY_HAS_FEATURE

}  // namespace testing_support
