// The test sites of a text through bash's parser (site_finder.h). The text
// is read as bash reads a sourced file: a stream of its own with the line
// count from 0, parsed one command at a time, each command's tree walked
// and given back. The parser's state is saved around the parse and
// restored after it, also after an error, from which the parser returns
// or jumps to bash's top level (an error inside a command substitution).
//
// The parse runs with extended patterns on: a script that turns them on
// with shopt before it uses them parses as it runs, and they accept only
// what would be an error without them.
extern "C" {
#include <bashjmp.h>
#include <loadables.h>
#include <subst.h>
#include <y.tab.h>
// bash's own, which its installed headers do not declare: the stream
// stack of its input, the line being read, the parser's last token, the
// printed command's buffer.
extern void push_stream(int);
extern void pop_stream(void);
extern void with_input_from_string(char*, const char*);
extern int line_number;
extern int current_token;
extern int extended_glob;
extern char* the_printed_command;
extern int command_string_index;
}

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "trace/loadable/site_finder.h"

namespace {

struct finding {
  site_found found;
  word_found word;
  void* context;
  int depth;  // of substitutions parsed inside substitutions
};

// Deeper than this a substitution's text is not parsed again: a run
// would have to nest as deep, and the parser's own stack is bash's.
const int deepest = 64;

int parse_text(finding* f, char* text, const char* name, int resets, int line);
void walk(finding* f, COMMAND* command, int line);

// ---- the command word

// The word without its quotes when it is a literal one (quoted or not, with
// no expansion in it), else null; *owned is set when it is a new block.
const char* literal(const WORD_DESC* w, char** owned) {
  *owned = nullptr;
  if ((w->flags & W_HASDOLLAR) != 0 || strchr(w->word, '`') != nullptr) return nullptr;
  if ((w->flags & W_QUOTED) == 0) return w->word;
  *owned = string_quote_removal(w->word, 0);
  return *owned;
}

int is_word(const WORD_DESC* w, const char* const* names) {
  char* owned = nullptr;
  const char* text = literal(w, &owned);
  int found = 0;
  for (const char* const* n = names; text != nullptr && *n != nullptr && !found; ++n) found = STREQ(text, *n);
  free(owned);
  return found;
}

// Whether the simple command calls a test: its first word that is no
// assignment is "[", "test" or "cond", also behind "builtin" and behind
// "command" (with -p), which run the built-in.
int calls_test(const WORD_LIST* w) {
  static const char* const tests[] = {"[", "test", "cond", nullptr};
  static const char* const builtin[] = {"builtin", nullptr};
  static const char* const command[] = {"command", nullptr};
  static const char* const command_options[] = {"-p", "--", nullptr};
  static const char* const end_of_options[] = {"--", nullptr};
  while (w != nullptr && (w->word->flags & W_ASSIGNMENT) != 0) w = w->next;
  for (int prefixes = 0; w != nullptr && prefixes < 8; ++prefixes) {
    if (is_word(w->word, builtin)) {
      w = w->next;
      if (w != nullptr && is_word(w->word, end_of_options)) w = w->next;
    } else if (is_word(w->word, command)) {
      for (w = w->next; w != nullptr && is_word(w->word, command_options);) w = w->next;
      if (w != nullptr && w->word->word[0] == '-') return 0;  // -v and -V only name it
    } else {
      break;
    }
  }
  return w != nullptr && is_word(w->word, tests);
}

// ---- substitutions in words

// Skips what a single-quoted part or a $'...' string holds, from the byte
// after its opening quote; the index of its closing quote (or the end).
size_t past_quote(const char* w, size_t i, int escapes) {
  for (; w[i] != '\0' && w[i] != '\''; ++i)
    if (escapes && w[i] == '\\' && w[i + 1] != '\0') ++i;
  return i;
}

// The text of a backquoted substitution starting at w[i], without its
// quotes and with the backslashes before $, ` and \ removed, as bash runs
// it; *end is its closing quote's index (or the end).
char* backquoted(const char* w, size_t i, size_t* end) {
  size_t j = i + 1;
  while (w[j] != '\0' && w[j] != '`') j += w[j] == '\\' && w[j + 1] != '\0' ? 2 : 1;
  *end = w[j] != '\0' ? j : j - 1;
  char* text = strndup(w + i + 1, j - i - 1);
  if (text != nullptr) de_backslash(text);
  return text;
}

// The command and process substitutions of a word, each parsed for its
// sites with bash's line at the time it runs. In the body of a here
// document (here) quotes are no quotes, and there is no process
// substitution.
void scan_word(finding* f, const char* word, int line, int here) {
  char* w = strdup(word);
  if (w == nullptr) return;
  int quoted = 0;  // inside double quotes
  for (size_t i = 0; w[i] != '\0'; ++i) {
    const char c = w[i];
    if (c == '\\') {
      if (w[i + 1] != '\0') ++i;
    } else if (!here && !quoted && c == '$' && w[i + 1] == '\'') {
      i = past_quote(w, i + 2, 1);
    } else if (!here && !quoted && c == '\'') {
      i = past_quote(w, i + 1, 0);
    } else if (!here && c == '"') {
      quoted = !quoted;
    } else if ((c == '$' || (!quoted && !here && (c == '<' || c == '>'))) && w[i + 1] == '(' &&
               (c != '$' || w[i + 2] != '(')) {
      // bash's own extraction of a substitution's text, as the expansion
      // of the word takes it; index is then its closing parenthesis.
      int index = static_cast<int>(i + 2);
      char* text = extract_command_subst(w, &index, SX_NOLONGJMP | SX_NOERROR);
      if (text != nullptr) parse_text(f, text, "command substitution", 0, line);
      free(text);
      if (index < static_cast<int>(i + 1)) break;
      i = static_cast<size_t>(index);
    } else if (c == '`') {
      size_t end = i;
      char* text = backquoted(w, i, &end);
      if (text != nullptr) parse_text(f, text, "command substitution", 0, line);
      free(text);
      i = end;
    }
    if (w[i] == '\0') break;
  }
  free(w);
}

void scan_words(finding* f, const WORD_LIST* w, int line) {
  for (; w != nullptr; w = w->next) scan_word(f, w->word->word, line, 0);
}

// The words of redirections: file names, descriptors named by a word, and
// the bodies of here documents whose delimiter was not quoted.
void scan_redirects(finding* f, const REDIRECT* r, int line) {
  for (; r != nullptr; r = r->next) {
    switch (r->instruction) {
      case r_duplicating_input:
      case r_duplicating_output:
      case r_close_this:
      case r_move_input:
      case r_move_output: break;  // a descriptor's number
      case r_reading_until:
      case r_deblank_reading_until:
        if (r->redirectee.filename != nullptr && (r->redirectee.filename->flags & W_QUOTED) == 0)
          scan_word(f, r->redirectee.filename->word, line, 1);
        break;
      default:
        if (r->redirectee.filename != nullptr) scan_word(f, r->redirectee.filename->word, line, 0);
        break;
    }
  }
}

void scan_condition(finding* f, const COND_COM* c, int line) {
  for (; c != nullptr; c = c->right) {
    if (c->op != nullptr) scan_word(f, c->op->word, line, 0);
    scan_condition(f, c->left, line);
  }
}

// ---- quoted words

// Whether the word as written holds a backquoted substitution: a backquote
// outside single quotes and behind no backslash.
int substitutes(const char* w) {
  for (size_t i = 0; w[i] != '\0'; ++i) {
    if (w[i] == '\\' && w[i + 1] != '\0') {
      ++i;
    } else if (w[i] == '\'') {
      i = past_quote(w, i + 1, 0);
      if (w[i] == '\0') return 0;
    } else if (w[i] == '`') {
      return 1;
    }
  }
  return 0;
}

// The words of the command whose value is literal and quoted, each with
// the command's line; an assignment's value behind its name and "=".
void report_words(finding* f, const WORD_LIST* w, int line) {
  for (; w != nullptr; w = w->next) {
    const WORD_DESC* word = w->word;
    if ((word->flags & W_QUOTED) == 0 || (word->flags & W_HASDOLLAR) != 0 || substitutes(word->word))
      continue;
    const char* from = word->word;
    if ((word->flags & W_ASSIGNMENT) != 0) {
      const char* equals = strchr(from, '=');
      if (equals == nullptr || memchr(from, '\'', static_cast<size_t>(equals - from)) != nullptr ||
          memchr(from, '"', static_cast<size_t>(equals - from)) != nullptr)
        continue;
      from = equals + 1;
    }
    char* value = string_quote_removal(const_cast<char*>(from), 0);
    if (value != nullptr && *value != '\0') f->word(f->context, line, value);
    free(value);
  }
}

// ---- the tree

void found_simple(finding* f, SIMPLE_COM* simple) {
  if (calls_test(simple->words)) {
    command_string_index = 0;
    print_simple_command(simple);
    if (the_printed_command != nullptr) f->found(f->context, simple->line, the_printed_command);
  }
  if (f->word != nullptr) report_words(f, simple->words, simple->line);
  scan_words(f, simple->words, simple->line);
  scan_redirects(f, simple->redirects, simple->line);
}

void walk_case(finding* f, const CASE_COM* c) {
  scan_word(f, c->word->word, c->line, 0);
  for (const PATTERN_LIST* p = c->clauses; p != nullptr; p = p->next) {
    scan_words(f, p->patterns, c->line);
    walk(f, p->action, c->line);
  }
}

// The command's sites. line is bash's line while it runs (what a
// substitution in a compound command's redirection starts from): loops,
// case and functions set their own for what runs inside them.
void walk(finding* f, COMMAND* command, int line) {
  if (command == nullptr) return;
  scan_redirects(f, command->redirects, line);
  switch (command->type) {
    case cm_simple: found_simple(f, command->value.Simple); break;
    case cm_connection:
      walk(f, command->value.Connection->first, line);
      walk(f, command->value.Connection->second, line);
      break;
    case cm_for:
      scan_words(f, command->value.For->map_list, command->value.For->line);
      walk(f, command->value.For->action, command->value.For->line);
      break;
    case cm_select:
      scan_words(f, command->value.Select->map_list, command->value.Select->line);
      walk(f, command->value.Select->action, command->value.Select->line);
      break;
    case cm_arith_for: {
      const ARITH_FOR_COM* a = command->value.ArithFor;
      scan_words(f, a->init, a->line);
      scan_words(f, a->test, a->line);
      scan_words(f, a->step, a->line);
      walk(f, a->action, a->line);
      break;
    }
    case cm_case: walk_case(f, command->value.Case); break;
    case cm_while:
    case cm_until:
      walk(f, command->value.While->test, line);
      walk(f, command->value.While->action, line);
      break;
    case cm_if:
      walk(f, command->value.If->test, line);
      walk(f, command->value.If->true_case, line);
      walk(f, command->value.If->false_case, line);
      break;
    case cm_group: walk(f, command->value.Group->command, line); break;
    case cm_subshell: walk(f, command->value.Subshell->command, line); break;
    case cm_coproc: walk(f, command->value.Coproc->command, line); break;
    case cm_function_def: {
      COMMAND* body = command->value.Function_def->command;
      if (body != nullptr) walk(f, body, body->line);
      break;
    }
    case cm_arith: scan_words(f, command->value.Arith->exp, command->value.Arith->line); break;
    case cm_cond: scan_condition(f, command->value.Cond, command->value.Cond->line); break;
  }
}

// ---- the parse

// Parses text as a stream of its own: a file's (resets: its lines from 1),
// or a substitution's, whose lines go on from bash's line as it runs, one
// less as bash counts them in a string it parses and runs. Each command is
// walked with the line where its parse ended, bash's line while it runs at
// the top of that text. -1 when the parse failed.
int parse_text(finding* f, char* text, const char* name, int resets, int line) {
  if (f->depth >= deepest) return 0;
  ++f->depth;
  sh_parser_state_t parser;
  save_parser_state(&parser);
  sh_input_line_state_t input;
  save_input_line_state(&input);
  procenv_t outer;
  memcpy(outer, top_level, sizeof outer);
  const int outer_line = line_number;
  const int outer_eof = EOF_Reached;
  if (!resets) line_number = line;
  push_stream(resets);
  if (!resets) --line_number;
  with_input_from_string(text, name);
  EOF_Reached = 0;
  int failed = 0;
  // Each command takes at least a byte of the text: a bound, not a count.
  for (size_t left = strlen(text) + 2; !EOF_Reached && left > 0; --left) {
    if (setjmp_nosigs(top_level) != 0 || parse_command() != 0) {
      failed = -1;
      break;
    }
    COMMAND* command = global_command;
    global_command = nullptr;
    if (command != nullptr) {
      walk(f, command, line_number);
      dispose_command(command);
    }
    // The text's end, as bash's own parse of a string stops there: a
    // command that the end of the text closed has read it already.
    if (current_token == yacc_EOF) break;
  }
  global_command = nullptr;  // what a failed parse left is the parser's
  reset_parser();
  pop_stream();
  memcpy(top_level, outer, sizeof outer);
  restore_input_line_state(&input);
  restore_parser_state(&parser);
  EOF_Reached = outer_eof;
  line_number = outer_line;
  --f->depth;
  return failed;
}

}  // namespace

int find_sites(char* text, const char* name, const site_finding& finding) {
  struct finding f = {finding.found, finding.word, finding.context, 0};
  const int outer_glob = extended_glob;
  extended_glob = 1;
  const int first =
      finding.first_line > 0 && finding.first_line < INT_MAX ? static_cast<int>(finding.first_line) : 0;
  int result = parse_text(&f, text, name, first == 0, first);
  extended_glob = outer_glob;
  return result;
}
