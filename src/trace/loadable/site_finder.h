// The test sites of a file's text as bash's own parser reads it, for the
// tracing loadable's finder (sites_builtin.cpp): every simple command whose
// command word is "[", "test" or "cond", with the line and the text that a
// run of it would be counted at (coverage_call.h): the command's line as
// bash keeps it, and its words and redirections as bash prints them back
// for BASH_COMMAND.
//
// The parse is bash's, so the finding agrees with the run by construction
// wherever bash's numbers come from the parse: in functions, loops, the
// conditions of if, elif, while and until, case arms, pipelines, lists,
// subshells and after "!". Command and process substitutions are parsed
// again when they run, from their text, with bash's line at that moment;
// the finder parses their text in the same way, with the line that bash
// would have then: the command's own for its words and redirections, the
// loop's or the case's for those of a compound command inside them, a
// function's first line inside it, and at a file's top level the line where
// its command ends.
//
// Not found: a test whose command word comes from an expansion ("$t -f x"),
// an alias, a test in the text of eval, trap or bash -c (a string, not the
// file's text). Such a text, once the run has found where it is written
// (trace/coverage/text_places.h), is parsed as a text of its own, with the
// lines that it has in its file: as eval and bash -c parse a string, the
// line of a command inside a substitution as in a file.
//
// The finder also reports the quoted words of simple commands whose value
// is literal (no expansion in it: single quotes, or double quotes without
// "$" and "`"), the value of an assignment's word behind its "=", with
// their command's line: the places where the text of eval or bash -c may
// be written.
#pragma once

// Called for each site: its line and its text; for each quoted word:
// its command's line and its value.
using site_found = void (*)(void* context, long line, const char* text);
using word_found = void (*)(void* context, long line, const char* value);

struct site_finding {
  site_found found;
  word_found word;  // null: the words are not asked for
  void* context;
  // 0 for a file's text, whose lines count from 1; else the line of the
  // text's first line, for a text that eval or bash -c runs.
  long first_line;
};

// The sites of text (which the parse may change, but not free), named
// name in bash's messages. 0, or -1 when bash cannot parse it: bash has
// then written its message on standard error, and the sites found before
// the error were reported all the same.
int find_sites(char* text, const char* name, const site_finding& finding);
