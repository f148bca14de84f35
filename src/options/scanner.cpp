// The option scanner's engine: one call finds the next option, moves or
// returns operands as the scan order says, and reports misuse on standard
// error (while opterr is set) and always through the result code.
//
// The file reads top-down: the entry points, the engine, then the steps of
// one call in the order the engine takes them.
#include "options/scanner.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/output.h"

namespace options {

char* optarg = nullptr;
int optind = 0;
int opterr = 1;
int optopt = '?';

// What happens to operands; fixed for a whole scan when it starts.
constexpr int stop_at_operand = 0;    // the first operand ends the scan
constexpr int operands_last = 1;      // operands are moved behind the options
constexpr int operands_in_place = 2;  // each operand is returned with result 1

// What a long name part selects in the table, besides an entry's position.
constexpr int no_entry = -1;         // it starts no entry's name
constexpr int several_entries = -2;  // it starts several names and is none of them

// A long option's argument was bound, or needs none; any other answer of
// the binding is the error result.
constexpr int argument_bound = 0;

// Scanner-internal state, process-wide like the caller-visible variables.
static char* word_rest = nullptr;       // unscanned rest of the current option word, or null
static int scan_order = operands_last;  // stop_at_operand, operands_last or operands_in_place
static int posix_mode = 0;              // POSIXLY_CORRECT was in the environment at the start
static int operands_start = 1;          // skipped operands not yet moved: [start, end)
static int operands_end = 1;
static int scan_finished = 0;  // the scan has returned -1 since its start

void reset_scanner() {
  optarg = nullptr;
  optind = 0;
  opterr = 1;
  optopt = '?';
  word_rest = nullptr;
  scan_order = operands_last;
  posix_mode = 0;
  operands_start = 1;
  operands_end = 1;
  scan_finished = 0;
}

// A text of at most two characters, held by value: the dashes of a long
// option word, or the character of a short option, as a message shows it.
struct short_text {
  char text[3];
};

// The engine and its steps, in the order of their definitions below.
static int scan_next_option(int count, char** list, const char* option_chars,
                            const long_option_entry* long_table, int* index_out, int single_dash);
static const char* start_scan(const char* option_chars);
static const char* skip_ordering_mark(const char* option_chars);
static void skip_operands(int count, char** list);
static void pass_end_marker(int count, char** list);
static void rotate_operands(char** list);
static void swap_words(char** list, int a, int b, int n);
static int finish_scan();
static int is_operand(const char* word);
static int is_long_option_word(const char* word, const char* chars, const long_option_entry* long_table,
                               int single_dash);
static int find_long_option(const long_option_entry* long_table, const char* name);
static int reads_as_short_options(const char* word, const char* chars, int single_dash);
static int take_long_option(int count, char** list, const char* chars, const long_option_entry* long_table,
                            int* index_out, int position);
static int bind_long_argument(int count, char** list, const char* chars, const long_option_entry* entry,
                              const char* word, char* name);
static short_text dashes_of(const char* word);
static short_text character_text(int c);
static void tell(const char* program, const char* before, const char* text, const char* more,
                 const char* after);
static int long_option_result(const long_option_entry* long_table, int position, int* index_out);
static int scan_short_option(int count, char** list, const char* chars);
static int bind_short_argument(int count, char** list, const char* chars, int c, int optional);
static int missing_argument_result(const char* chars);
static int is_option_char(const char* chars, int c);
static int find_option_char(const char* chars, int c);

int scan_options(int count, char** list, const char* option_chars) {
  return scan_next_option(count, list, option_chars, nullptr, nullptr, 0);
}

int scan_options_long(int count, char** list, const char* option_chars, const long_option_entry* long_table,
                      int* index_out) {
  return scan_next_option(count, list, option_chars, long_table, index_out, 0);
}

int scan_options_single_dash(int count, char** list, const char* option_chars,
                             const long_option_entry* long_table, int* index_out) {
  return scan_next_option(count, list, option_chars, long_table, index_out, 1);
}

static int scan_next_option(int count, char** list, const char* option_chars,
                            const long_option_entry* long_table, int* index_out, int single_dash) {
  optarg = nullptr;
  const char* chars = optind == 0 ? start_scan(option_chars) : skip_ordering_mark(option_chars);

  // Once the scan has ended the markers no longer describe the list; calling
  // on without a reset must not move words again.
  if (scan_finished) return -1;

  if (word_rest == nullptr || *word_rest == '\0') {  // on to a new word
    if (scan_order == operands_last) skip_operands(count, list);
    if (optind < count && strcmp(list[optind], "--") == 0) pass_end_marker(count, list);
    if (optind >= count) return finish_scan();
    if (is_operand(list[optind])) {
      if (scan_order == stop_at_operand) return finish_scan();
      optarg = list[optind++];  // returned in its place
      return 1;
    }
    char* word = list[optind];
    word_rest = (long_table != nullptr && word[1] == '-') ? word + 2 : word + 1;  // past the dashes
  }

  const char* word = list[optind];
  if (is_long_option_word(word, chars, long_table, single_dash)) {
    int position = find_long_option(long_table, word_rest);
    if (position != no_entry || !reads_as_short_options(word, chars, single_dash))
      return take_long_option(count, list, chars, long_table, index_out, position);
  }
  return scan_short_option(count, list, chars);
}

// Initialises the scan; returns the option characters (the string without its
// ordering mark).
static const char* start_scan(const char* option_chars) {
  optind = 1;
  operands_start = 1;
  operands_end = 1;
  word_rest = nullptr;
  scan_finished = 0;
  posix_mode = getenv("POSIXLY_CORRECT") != nullptr;
  if (option_chars[0] == '-') {
    scan_order = operands_in_place;
  } else if (option_chars[0] == '+') {
    scan_order = stop_at_operand;
  } else {
    scan_order = posix_mode ? stop_at_operand : operands_last;
  }
  return skip_ordering_mark(option_chars);
}

static const char* skip_ordering_mark(const char* option_chars) {
  return (option_chars[0] == '-' || option_chars[0] == '+') ? option_chars + 1 : option_chars;
}

// Skips the operands at optind; they join the pending block, which first
// moves up behind the options taken since it was skipped.
static void skip_operands(int count, char** list) {
  rotate_operands(list);
  while (optind < count && is_operand(list[optind])) ++optind;
  operands_end = optind;
}

// Passes "--": every word behind it is an operand, and the pending block
// moves up to just before them, so that they follow it.
static void pass_end_marker(int count, char** list) {
  ++optind;
  rotate_operands(list);
  operands_end = count;
  optind = count;
}

// Moves the pending block of skipped operands [operands_start, operands_end)
// up behind the option block [operands_end, optind), keeping the order inside
// each, so that the operands end at optind. The shorter block is swapped into
// its final place, and the rest of the longer one is handled the same way
// until one side is empty. When either block is empty nothing moves; an
// empty operand block then simply starts again at optind.
static void rotate_operands(char** list) {
  int bottom = operands_start;
  int middle = operands_end;
  int top = optind;
  while (top > middle && middle > bottom) {
    if (top - middle > middle - bottom) {
      int n = middle - bottom;  // operands are fewer: they go to the very top
      swap_words(list, bottom, top - n, n);
      top -= n;
    } else {
      int n = top - middle;  // options are fewer: they go to the very bottom
      swap_words(list, bottom, middle, n);
      bottom += n;
    }
  }
  operands_start += optind - operands_end;
  operands_end = optind;
}

static void swap_words(char** list, int a, int b, int n) {
  for (int i = 0; i < n; ++i) {
    char* word = list[a + i];
    list[a + i] = list[b + i];
    list[b + i] = word;
  }
}

// Ends the scan with optind at the first operand: the first skipped one when
// operands were moved, else the word where the scan stopped.
static int finish_scan() {
  if (operands_start != operands_end) optind = operands_start;
  scan_finished = 1;
  return -1;
}

// Words that are never scanned as options: no leading dash, "-" alone, "".
static int is_operand(const char* word) { return word[0] != '-' || word[1] == '\0'; }

// Whether the word is tried as a long option. The kind is decided on the
// whole word, also when resuming inside it: in the single-dash mode a word
// with more than one character after its dash is always tried as a long
// name first.
static int is_long_option_word(const char* word, const char* chars, const long_option_entry* long_table,
                               int single_dash) {
  if (long_table == nullptr) return 0;
  if (word[1] == '-') return 1;
  return single_dash && (word[2] != '\0' || !is_option_char(chars, static_cast<unsigned char>(word[1])));
}

// The position of the entry that a name part (up to "=" or the end) selects,
// or no_entry or several_entries. Any start of a name selects it when it
// starts no other; an exact name wins even over earlier entries that it
// merely starts, so the walk goes on past a second start.
static int find_long_option(const long_option_entry* long_table, const char* name) {
  size_t length = strcspn(name, "=");
  int found = no_entry;
  for (int position = 0; long_table[position].long_name != nullptr; ++position) {
    const char* long_name = long_table[position].long_name;
    if (strncmp(long_name, name, length) != 0) continue;
    if (long_name[length] == '\0') return position;  // the exact name
    found = found == no_entry ? position : several_entries;
  }
  return found;
}

// A one-dash word that names no entry is still short options, in the
// single-dash mode, when its next character is one.
static int reads_as_short_options(const char* word, const char* chars, int single_dash) {
  return single_dash && word[1] != '-' && is_option_char(chars, static_cast<unsigned char>(*word_rest));
}

// Takes the long option word at list[optind], whose name part starts at
// word_rest and selected the entry at position (or no entry, or several):
// binds its argument and gives the option's result, or reports the misuse.
static int take_long_option(int count, char** list, const char* chars, const long_option_entry* long_table,
                            int* index_out, int position) {
  const char* word = list[optind];
  char* name = word_rest;
  ++optind;
  word_rest = nullptr;  // whatever follows, the next call starts on a new word
  if (position == several_entries) {
    if (opterr) tell(list[0], ": option `", word, "", "' is ambiguous\n");
    return '?';
  }
  if (position == no_entry) {
    if (opterr) tell(list[0], ": unrecognized option `", dashes_of(word).text, name, "'\n");
    return '?';
  }
  int bound = bind_long_argument(count, list, chars, &long_table[position], word, name);
  return bound == argument_bound ? long_option_result(long_table, position, index_out) : bound;
}

// Binds the argument of the entry that the word (optind is past it) names:
// its "=value", which may be empty, or for a required argument the next word
// whatever it looks like. An optional argument only ever comes after "=".
static int bind_long_argument(int count, char** list, const char* chars, const long_option_entry* entry,
                              const char* word, char* name) {
  char* equals = strchr(name, '=');
  if (equals != nullptr) {
    if (entry->argument_rule != argument_none) {
      optarg = equals + 1;
      return argument_bound;
    }
    if (opterr)
      tell(list[0], ": option `", dashes_of(word).text, entry->long_name, "' doesn't allow an argument\n");
    return '?';
  }
  if (entry->argument_rule != argument_required) return argument_bound;
  if (optind < count) {
    optarg = list[optind++];
    return argument_bound;
  }
  if (opterr) tell(list[0], ": option `", word, "", "' requires an argument\n");
  return missing_argument_result(chars);
}

// "--" for a word with two dashes, else the word's own first character (its
// one dash, in the single-dash mode).
static short_text dashes_of(const char* word) {
  if (word[1] == '-') return {{'-', '-', '\0'}};
  return {{word[0], '\0', '\0'}};
}

// The result of a long option taken without error.
static int long_option_result(const long_option_entry* long_table, int position, int* index_out) {
  const long_option_entry* entry = &long_table[position];
  if (index_out != nullptr) *index_out = position;
  if (entry->result_target == nullptr) return entry->result_value;
  *entry->result_target = entry->result_value;
  return 0;
}

// The next character of the current cluster as a short option.
static int scan_short_option(int count, char** list, const char* chars) {
  int c = static_cast<unsigned char>(*word_rest++);
  if (*word_rest == '\0') ++optind;  // the word is used up

  int position = c == ':' ? -1 : find_option_char(chars, c);
  if (position < 0) {
    if (opterr)
      tell(list[0], posix_mode ? ": illegal option -- " : ": invalid option -- ", character_text(c).text, "",
           "\n");
    optopt = c;
    return '?';
  }
  if (chars[position + 1] != ':') return c;  // no argument: the cluster goes on
  return bind_short_argument(count, list, chars, c, chars[position + 2] == ':');
}

// Binds the argument of the short option c from the rest of its word, or,
// when the argument is required, from the next word whatever it looks like.
// Either way the next call starts on a new word.
static int bind_short_argument(int count, char** list, const char* chars, int c, int optional) {
  char* rest = word_rest;
  word_rest = nullptr;
  if (*rest != '\0') {  // glued to the option; optind is still on its word
    optarg = rest;
    ++optind;
    return c;
  }
  if (optional) return c;  // an optional argument never comes from the next word
  if (optind < count) {
    optarg = list[optind++];
    return c;
  }
  if (opterr) tell(list[0], ": option requires an argument -- ", character_text(c).text, "", "\n");
  optopt = c;
  return missing_argument_result(chars);
}

// The result for a missing required argument: ':' under the quiet mark.
static int missing_argument_result(const char* chars) { return chars[0] == ':' ? ':' : '?'; }

// A character that may name a short option; ":" only ever marks arguments.
static int is_option_char(const char* chars, int c) { return c != ':' && find_option_char(chars, c) >= 0; }

// Position of c among the option characters, or -1 when it is not there.
static int find_option_char(const char* chars, int c) {
  for (int position = 0; chars[position] != '\0'; ++position)
    if (static_cast<unsigned char>(chars[position]) == c) return position;
  return -1;
}

// The character as a message shows it.
static short_text character_text(int c) { return {{static_cast<char>(c), '\0', '\0'}}; }

// One diagnostic on standard error, written whole: the program name, then
// the pieces of the message in order (an empty piece adds nothing).
static void tell(const char* program, const char* before, const char* text, const char* more,
                 const char* after) {
  iovec pieces[] = {output_piece(program), output_piece(before), output_piece(text), output_piece(more),
                    output_piece(after)};
  write_pieces(STDERR_FILENO, pieces, sizeof pieces / sizeof pieces[0]);
}

}  // namespace options
