// How a run ends. Every path out of a run, true, false, a diagnostic, the
// help text, goes through end_run with the exit status; nothing returns
// past it. The host that runs the logic provides it: the program ends the
// process (invocation/main.cpp), while an in-process host (a fuzz target,
// the shell built-in, the in-process tests) jumps back to where it started
// the run (invocation/in_process.cpp). Exactly one of them is linked.
#pragma once

[[noreturn]] void end_run(int status);
