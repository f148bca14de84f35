// Large static buffers that most calls never touch (a record's text, the
// last record kept, the finder's output) are placed behind the small state
// that every call writes. The tracing loadable is loaded by every bash of a
// traced run, and every subshell copies each page of its static data that
// a call writes: kept together, that state takes one or two pages instead
// of one between each pair of large buffers.
//
// On x86-64 the large-data section .lbss, which the linker places after
// .bss, holds them; elsewhere they stay where they are.
#pragma once

#if defined(__x86_64__) && defined(__ELF__)
#define COND_COLD_DATA [[gnu::section(".lbss.cond")]]
#else
#define COND_COLD_DATA
#endif
