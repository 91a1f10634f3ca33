// Clang's thread-safety attributes under short names, so the compiler checks which mutex guards
// which state (-Wthread-safety). Other compilers see nothing.
#pragma once

#if defined(__clang__)
// The argument reaches __attribute__ as written. Commas inside its own parentheses don't split it,
// so REQUIRES(a, b) becomes one attribute, requires_capability(a, b).
#define TESSEL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TESSEL_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) TESSEL_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY TESSEL_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) TESSEL_THREAD_ATTRIBUTE(guarded_by(x))
// Guards what the pointer points to, not the pointer itself; GUARDED_BY covers the latter.
#define PT_GUARDED_BY(x) TESSEL_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) TESSEL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TESSEL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TESSEL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TESSEL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TESSEL_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TESSEL_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) TESSEL_THREAD_ATTRIBUTE(release_generic_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was taken, the capabilities follow.
#define TRY_ACQUIRE(...) TESSEL_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) TESSEL_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) TESSEL_THREAD_ATTRIBUTE(lock_returned(x))
// Turns the check off inside one function's body only; its callers are still checked against its
// other annotations.
#define NO_THREAD_SAFETY_ANALYSIS TESSEL_THREAD_ATTRIBUTE(no_thread_safety_analysis)
