// The run of one call of the tracing loadable. Its entry, the bash
// built-in's (bash_builtin.cpp compiled with COND_BASH_TRACE), hands each
// call's vector here instead of to run_in_process; the tracing host
// (src/trace/loadable/bash_trace.cpp) defines it over the explained layers: it
// runs the call as run_in_process does and then writes the call's record.
// Returns the run's exit status.
#pragma once

int traced_call(int argc, char** argv);

// bash is deleting one of the loadable's built-ins (enable -d), its unload
// function: what the loadable holds goes back if bash then unloads it.
void note_unloading();
