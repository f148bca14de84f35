// One run of cond over an argument vector: the bracket form, help and
// version, the evaluation and the check that every word was consumed. The
// run ends through end_run (base/run_end.h) with its exit status.
#pragma once

[[noreturn]] void run_cond(int argc, char** argv);
