// The facts behind a file check, as lines of a primary's explanation: what
// a lookup found (or why it found nothing) and how an access check decided.
#pragma once

#include "explain/events.h"

// What a lookup line shows besides type, mode, owner, group and size.
enum { show_mtime = 1, show_identity = 2 };

// One line about a lookup, at the level; for a lookup that repeats an
// earlier primary's (same_as), the reference to that primary.
void put_lookup(const event& lookup, int extras, int level);

// The name of a file type, from the mode.
const char* type_name(unsigned mode);

// The lines about an access check of the kind (4 read, 2 write, 1
// execute): the events between first and end, for the file of lookup.
void put_access(int kind, const event* first, const event* end, const event& lookup, int level);
