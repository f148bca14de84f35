// The launcher's finding of the test sites that never ran, at the merge of
// a run's coverage: one bash of its own, once for all the files, with the
// tracing loadable's finder enabled (sites_builtin.cpp), whose records
// (trace/coverage/found_sites.h) become sites that never ran. The parse
// takes no part in the run: it comes after it, before FILE is locked.
//
// A file that bash cannot parse keeps the sites the run counted in it, and
// is said so once, with bash's own words ("cond-trace: /p/lib.sh cannot be
// parsed: line 3: syntax error near unexpected token `fi'; only the tests
// that ran are counted in it"); a text that cannot be parsed has no sites
// that never ran, without a word (eval would have said so as it ran it).
// A finder that cannot run is said so, and the run's sites are merged as
// they are.
#pragma once

#include <stddef.h>

#include "trace/coverage/coverage.h"
#include "trace/coverage/found_sites.h"

// The sites that bash's parser finds for the count requests (files by
// their absolute paths, and texts, trace/coverage/found_sites.h), with the
// loadable at the path: the files' added to c as sites that never ran, the
// texts' to *texts; the quoted words of the files asked for them in
// *words. 0, or -1 without memory.
int add_never_run_sites(coverage* c, const char* loadable, const finder_request* requests, size_t count,
                        quoted_words* words, text_sites* texts);
