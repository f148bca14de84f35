// The record of a traced call (trace_record.h).
#include "trace/loadable/trace_record.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "explain/decided.h"
#include "explain/events.h"
#include "explain/primaries.h"
#include "explain/sections.h"
#include "explain/structure.h"
#include "explain/surprises.h"
#include "trace/shared/shell_words.h"
#include "trace/shared/trace_run.h"

namespace {

const int fact_level = 2;

// A file's name as it is, or quoted for the shell where it is not safe on
// the record's line; whole, however long.
void put_file(const char* file) {
  int plain = file[0] != ' ' && file[0] != '\t' && file[0] != '\0';
  const auto* p = reinterpret_cast<const unsigned char*>(file);
  for (; *p != '\0' && plain; ++p) plain = *p >= 0x20 && *p != 0x7f;
  if (plain) {
    put_bytes(file, static_cast<size_t>(reinterpret_cast<const char*>(p) - file));
  } else {
    put_whole_shell_word(file);
  }
}

void put_place(const trace_place& place) {
  if (place.trap != nullptr) {  // the trap's own text, whose lines count from its first
    put("the ");
    put(place.trap);
    put(" trap, line ");
    put(place.line);
    return;
  }
  put_file(place.file);
  put_char(':');
  put(place.line);
  if (place.function == nullptr) return;
  put(" (in ");
  put(place.function);
  if (place.from_trap != nullptr) {
    put(", from the ");
    put(place.from_trap);
    put(" trap");
  } else if (place.caller_file != nullptr && place.caller_line != nullptr) {
    put(", from ");
    put_file(place.caller_file);
    put_char(':');
    put(place.caller_line);
  }
  put_char(')');
}

const event* help_version_event() {
  const event* last = run_log.count > 0 ? &run_log.events[run_log.count - 1] : nullptr;
  return last != nullptr && last->kind == event_help_version ? last : nullptr;
}

void put_header(const trace_place& place, char* const* words, int count, int status,
                const call_facts& facts) {
  put_place(place);
  put(": ");
  put(words[0]);  // the name it was called by, as the script wrote it
  for (int i = 1; i < count; ++i) {
    put_char(' ');
    put_shell_word(words[i]);
  }
  put(" -> ");
  if (facts.diagnostic != nullptr)
    put("malformed");
  else if (facts.help >= 0)
    put(facts.help ? "the version line" : "the help text");
  else
    put_truth(status == 0);
  put(", status ");
  put_unsigned(static_cast<unsigned>(status));
  put_char('\n');
}

// Whether the target of a link, read from it, is a link itself: a relative
// target is looked up beside the link.
int leads_to_link(const char* name, const char* target) {
  char path[2 * PATH_MAX];
  const char* slash = strrchr(name, '/');
  size_t dir = target[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
  size_t n = strlen(target);
  if (dir + n >= sizeof path) return 0;
  memcpy(path, name, dir);
  memcpy(path + dir, target, n + 1);
  struct stat record;
  return lstat(path, &record) == 0 && S_ISLNK(record.st_mode);
}

// A file check that followed a symbolic link says so, and to what: the
// link's own target, and where a chain of links ended. Looked up again
// after the run, as the explanation looks up a missing target.
void put_followed_link(const char* name) {
  struct stat record;
  if (name[0] == '\0' || lstat(name, &record) != 0 || !S_ISLNK(record.st_mode)) return;
  char target[PATH_MAX];
  ssize_t n = readlink(name, target, sizeof target - 1);
  if (n < 0) return;
  target[n] = '\0';
  put_indent(fact_level);
  put_word(name);
  put(" is a symbolic link to ");
  put_word(target);
  char end[PATH_MAX];
  if (leads_to_link(name, target) && realpath(name, end) != nullptr) {
    put(", itself a link, followed on to ");
    put_word(end);
    put(".\n");
    return;
  }
  put(", followed.\n");
}

void put_followed_links(const primary& p) {
  for (const event* e = p.first; e < p.last; ++e)
    if (e->kind == event_lookup && e->follows_links && e->looked_up) put_followed_link(e->text);
}

// The primaries that decided the value (marked by mark_deciding) and those
// that took a word otherwise than it looks, with the links they followed.
// The tree's primaries and the record's come in the same order, so one pass
// over both finds each: a search by number for each would take the square
// of a long list's length.
void put_primaries_shown(const run_view& run) {
  const tree* t = run.structure;
  int primaries = 0;
  const event* e = run_log.events;
  primary p;
  for (int n = 0; n < t->count && e != nullptr; ++n) {
    const node& x = t->nodes[n];
    if (x.kind != node_primary) continue;
    e = next_primary(e, ++primaries, &p);
    if (e == nullptr || (!x.decides && (run.plain || !has_surprises(run, p)))) continue;
    put_primary(run, p);
    put_followed_links(p);
  }
}

// The first and the last primary of each node's part of the list, found in
// one pass over the tree from the leaves up.
struct span {
  int first, last;
};

void note_span(const tree* t, int n, span* spans) {
  const node& x = t->nodes[n];
  if (x.kind == node_primary) {
    spans[n] = {x.label, x.label};
    return;
  }
  spans[n] = {spans[x.first].first, spans[x.last].last};
}

// "The negation ! turns [1] from true into false.": for each deciding "!",
// what it made of its operand. Its operand's line comes right before it
// when that is a "!" too, since the children come first.
void put_negation(const tree* t, int n, int /*level*/, void* context) {
  auto* spans = static_cast<span*>(context);
  const node& x = t->nodes[n];
  note_span(t, n, spans);
  if (x.kind != node_not || !x.decides) return;
  const node& operand = t->nodes[x.first];
  put("The negation ! ");
  if (operand.kind == node_not) put("before it ");
  put("turns ");
  if (operand.kind == node_primary) {
    put_char('[');
    put_unsigned(static_cast<unsigned>(operand.label));
    put_char(']');
  } else if (operand.kind == node_not) {
    put("that");
  } else {  // a group
    const span& s = spans[x.first];
    put("( [");
    put_unsigned(static_cast<unsigned>(s.first));
    if (s.last != s.first) {
      put("] ... [");
      put_unsigned(static_cast<unsigned>(s.last));
    }
    put("] )");
  }
  put(" from ");
  put_truth(operand.value);
  put(" into ");
  put_truth(x.value);
  put(".\n");
}

int put_negations(const tree* t) {
  int negations = 0;
  for (int n = 0; n < t->count; ++n) negations += t->nodes[n].kind == node_not;
  if (negations == 0) return 0;
  auto* spans = static_cast<span*>(malloc(sizeof(span) * static_cast<size_t>(t->count)));
  if (spans == nullptr) return -1;
  walk_tree(t, children_first, put_negation, spans);
  free(spans);
  return 0;
}

int count_primaries(const tree* t) {
  int primaries = 0;
  for (int n = 0; n < t->count; ++n) primaries += t->nodes[n].kind == node_primary;
  return primaries;
}

}  // namespace

call_facts facts_of_call(char* const* words, int count, int status, int with_kinds) {
  call_facts facts = {diagnostic_of_run(), -1, 0, with_kinds};
  const event* help = help_version_event();
  if (help != nullptr) facts.help = help->value ? 1 : 0;
  if (facts.diagnostic != nullptr) {
    facts.kinds = call_malformed;
    return facts;
  }
  if (!with_kinds) return facts;
  facts.kinds = status != 0 && help == nullptr ? static_cast<unsigned>(call_false) : 0U;
  const run_view run = {words, count, status, nullptr, nullptr, 1, 0};
  primary p;
  int number = 0;
  for (const event* e = run_log.events; (e = next_primary(e, ++number, &p)) != nullptr;) {
    if (has_surprises(run, p)) {
      facts.kinds |= call_surprising;
      break;
    }
  }
  return facts;
}

unsigned kinds_of_call(char* const* words, int count, int status) {
  return facts_of_call(words, count, status, 1).kinds;
}

int put_trace_record(const trace_place& place, char* const* words, int count, int status,
                     const call_facts& facts) {
  if (run_log.lost) return -1;
  run_view run = {words,
                  count,
                  status,
                  facts.diagnostic,
                  nullptr,
                  1,
                  facts.kinds_known && (facts.kinds & call_surprising) == 0};
  tree structure = {nullptr, 0, -1};
  if (run.diagnostic == nullptr) {
    if (build_tree(words, &structure) != 0) return -1;
    mark_deciding(&structure);
    run.structure = &structure;
  }
  put_header(place, words, count, status, facts);
  int failed = 0;
  if (run.diagnostic != nullptr) {
    text_margin(1);
    put_malformed(run);
  } else if (structure.root >= 0) {
    put_primaries_shown(run);  // indented by their own levels
    text_margin(1);
    failed = put_negations(&structure);
    if (count_primaries(&structure) > 1) put_decided_by(&structure);
  }
  text_margin(0);
  free(structure.nodes);
  return failed ? -1 : 0;
}

int write_trace_record(int descriptor, int (*guard)(int, size_t), const trace_place& place,
                       char* const* words, int count, int status) {
  text_start_on(descriptor);
  text_guard(guard);
  int failed = put_trace_record(place, words, count, status, facts_of_call(words, count, status, 1));
  return text_finish() != 0 || failed ? -1 : 0;
}
