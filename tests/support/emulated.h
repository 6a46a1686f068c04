#ifndef QUILLDEX_TESTS_SUPPORT_EMULATED_H_
#define QUILLDEX_TESTS_SUPPORT_EMULATED_H_

/// True for a cross build's tests, which run under an emulator: a test that starts a program
/// of the build again (the archive helper, the test program itself) skips there, as the host
/// does not start another machine's program by itself.
#ifdef QUILLDEX_EMULATED_TESTS
inline constexpr bool kEmulated = true;
#else
inline constexpr bool kEmulated = false;
#endif

#endif  // QUILLDEX_TESTS_SUPPORT_EMULATED_H_
