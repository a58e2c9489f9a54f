// OMBRIX_SANITIZED: defined in builds under ASan or TSan, whose shadow
// memory makes address-space limits and resident-memory figures mean
// nothing. GCC names the sanitizers with macros, clang with __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OMBRIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OMBRIX_SANITIZED 1
#endif
#endif
