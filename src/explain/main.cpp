// The cond-explain program.
#include "explain/explain.h"

int main(int argc, char** argv) { return explain_run(argc, argv); }
