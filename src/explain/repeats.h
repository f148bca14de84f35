// Lookups that found what an earlier primary's lookup found: the same name,
// looked up the same way, with the same result and the same facts. Their
// line refers back to that primary ("as for [1]") instead of repeating it,
// and the right lookup of a comparison that repeats its left one says so
// ("as on the left").
#pragma once

#include "explain/sections.h"

// Sets same_as in each lookup event of the record that repeats a lookup
// of an earlier primary whose line shows at least the facts it needs (the
// modification time for -nt and -ot, the identity for -ef), and as_left in
// each that repeats the left one of its own primary. 0, or -1 when there
// was no memory for it, and then nothing is set.
int mark_repeated_lookups(const run_view& run);
