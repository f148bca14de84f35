// The launcher's messages on standard error, those of the coverage code
// it runs among them, in its form: its name, ": " and the pieces, as one
// line.
#pragma once

// The name the messages start with: the launcher's, as it was run.
extern const char* say_name;

void say(const char* a, const char* b = "", const char* c = "", const char* d = "", const char* e = "",
         const char* f = "", const char* g = "", const char* h = "");

// "memory exhausted", the one message for every allocation that failed.
void say_no_memory();
