// Lock annotations in the style of clang's -Wthread-safety. They document which
// lock guards a member; under g++ they expand to nothing.
#pragma once

#if defined(__clang__)
#define LL_GUARDED_BY(x) __attribute__((guarded_by(x)))
#define LL_REQUIRES(x) __attribute__((requires_capability(x)))
#else
#define LL_GUARDED_BY(x)
#define LL_REQUIRES(x)
#endif
