// The entries of the shell's array variables (BASH_SOURCE, BASH_LINENO,
// FUNCNAME), for the tracing host (bash_trace.cpp) and the places of texts
// (shell_texts.cpp), read where bash keeps them. Inline: a traced call
// reads them on its way. May use bash's loadable headers.
#pragma once

extern "C" {
#include <loadables.h>
}

// Entry i of the variable, or null (no variable, one that is no array, or
// no such entry).
inline const char* array_entry(SHELL_VAR* variable, long i) {
  if (variable == nullptr || !array_p(variable)) return nullptr;
  return array_reference(array_cell(variable), i);
}
