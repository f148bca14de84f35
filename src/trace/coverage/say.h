// The coverage program's messages on standard error, in the launcher's
// form: "cond-trace: " and the pieces, as one line.
#pragma once

#include <stdint.h>

void say(const char* a, const char* b = "", const char* c = "", const char* d = "", const char* e = "",
         const char* f = "");

// n in decimal, in digits (room for 21 bytes); returns digits.
const char* decimal(uint64_t n, char* digits);
