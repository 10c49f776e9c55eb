#pragma once
// What the block decoder asks of the compiler beyond C++20, in one place: GCC and clang get
// their extensions, every other compiler, and any build with QUENBY_PORTABLE_DECODER defined
// (the CMake option of that name), plain C++20 stand-ins. The extensions only make the decoder
// faster; the samples are the same either way, which the tests check by building both.

#if !defined(QUENBY_PORTABLE_DECODER) && (defined(__GNUC__) || defined(__clang__))
#define QUENBY_DECODER_EXTENSIONS 1
#else
#define QUENBY_DECODER_EXTENSIONS 0
#endif

#if QUENBY_DECODER_EXTENSIONS
// The decoder's names live in an inline namespace named after its build, so that a program can
// hold both builds (the tests do) and a caller compiled for the other one fails to link.
#define QUENBY_DECODER_BUILD extended
// Inlined whatever the compiler's estimate: a lane's state stays in registers only within one
// function.
#define QUENBY_ALWAYS_INLINE [[gnu::always_inline]] inline
#define QUENBY_NEVER_INLINE [[gnu::noinline]]
#define QUENBY_DECODER_PRAGMA(text) _Pragma(#text)
#define QUENBY_UNROLL(count) QUENBY_DECODER_PRAGMA(GCC unroll count)
// An empty asm statement, which the compiler must keep where it is: the code before it stays
// behind its branch instead of being made branch-free.
#define QUENBY_KEEP_BRANCH() asm volatile("")
// GCC vector extensions (vector_size), which clang has too.
#define QUENBY_DECODER_VECTORS 1
#else
#define QUENBY_DECODER_BUILD portable
#define QUENBY_ALWAYS_INLINE inline
#define QUENBY_NEVER_INLINE
#define QUENBY_UNROLL(count)
#define QUENBY_KEEP_BRANCH() static_cast<void>(0)
#define QUENBY_DECODER_VECTORS 0
#endif
