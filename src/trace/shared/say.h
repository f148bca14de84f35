// The coverage's messages on standard error, in the launcher's form: its
// name, ": " and the pieces, as one line.
#pragma once

// The name the messages start with: the launcher's, as it was run.
extern const char* say_name;

void say(const char* a, const char* b = "", const char* c = "", const char* d = "", const char* e = "",
         const char* f = "", const char* g = "", const char* h = "");
