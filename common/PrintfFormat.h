// VTQ_PRINTF_FORMAT(f, a): a function's printf-style format at argument f, its values
// from argument a, checked by the compiler. GCC for mingw checks against the C99
// printf the build uses (__USE_MINGW_ANSI_STDIO), as gnu_printf; clang knows only printf.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define VTQ_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define VTQ_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif
