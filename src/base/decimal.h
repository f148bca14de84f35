// Numbers as decimal text without stdio, for the paths under /proc, the
// file names and the messages that the layers above put together.
#pragma once

// Room for the digits of any 64-bit unsigned number and the NUL.
enum { decimal_room = 21 };

// The digits of n, NUL-terminated, at the end of room (decimal_room
// bytes); returns where they start.
const char* decimal_text(unsigned long long n, char (&room)[decimal_room]);
