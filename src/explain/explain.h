// cond-explain: one run of cond over the words, exactly as cond makes it
// (the same lookups, the same exit status, the same diagnostic on standard
// error behind the name "cond", or "[" when the first word is "["), and then
// an explanation of that run on standard output.
#pragma once

// argv[0] is cond-explain's own name, the words follow. Returns the exit
// status: cond's, or 1 when the explanation could not be given (no memory
// to record or arrange it, or a failed write), which is then reported
// behind argv[0]. argv is left as it came.
int explain_run(int argc, char** argv);
