// The option scanner's engine: one call finds the next option, moves or
// returns operands as the scan order says, and reports misuse on standard
// error (while opterr is set) and always through the result code.
#include "options/scanner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace options {

char* optarg = nullptr;
int optind = 0;
int opterr = 1;
int optopt = '?';

// What happens to operands; fixed for a whole scan when it starts.
constexpr int stop_at_operand = 0;    // the first operand ends the scan
constexpr int operands_last = 1;      // operands are moved behind the options
constexpr int operands_in_place = 2;  // each operand is returned with result 1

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

// The engine behind the three entry points.
static int scan_next_option(int count, char** list, const char* option_chars,
                            const long_option_entry* long_table, int* index_out, int single_dash);

// Initialises the scan; returns the option characters (the string without its
// ordering mark).
static const char* start_scan(const char* option_chars);

// Moves the pending block of skipped operands behind the options taken since.
static void rotate_operands(char** list);

// Position of c among the option characters, or -1 when it is not there.
static int find_option_char(const char* chars, int c);

namespace {

// Words that are never scanned as options: no leading dash, "-" alone, "".
int is_operand(const char* word) { return word[0] != '-' || word[1] == '\0'; }

// A character that may name a short option; ":" only ever marks arguments.
int is_option_char(const char* chars, int c) { return c != ':' && find_option_char(chars, c) >= 0; }

const char* skip_ordering_mark(const char* option_chars) {
  return (option_chars[0] == '-' || option_chars[0] == '+') ? option_chars + 1 : option_chars;
}

// The result for a missing required argument: ':' under the quiet mark.
int missing_argument_result(const char* chars) { return chars[0] == ':' ? ':' : '?'; }

int finish_scan() {
  scan_finished = 1;
  return -1;
}

void swap_words(char** list, int a, int b, int n) {
  for (int i = 0; i < n; ++i) {
    char* word = list[a + i];
    list[a + i] = list[b + i];
    list[b + i] = word;
  }
}

// One long option at list[optind], its name part starting at word_rest.
// Returns a result, or -2 when no entry matches and the single-dash mode lets
// the word be read as short options instead.
int scan_long_option(int count, char** list, const char* chars, const long_option_entry* long_table,
                     int* index_out, int single_dash) {
  const char* word = list[optind];
  char* name = word_rest;
  size_t name_length = 0;
  while (name[name_length] != '\0' && name[name_length] != '=') ++name_length;

  // Any start of a name selects it when it starts no other; an exact name
  // wins even over earlier entries that it merely starts.
  const long_option_entry* found = nullptr;
  int found_position = -1;
  int ambiguous = 0;
  for (int position = 0; long_table[position].long_name != nullptr; ++position) {
    const long_option_entry* entry = &long_table[position];
    if (strncmp(entry->long_name, name, name_length) != 0) continue;
    if (strlen(entry->long_name) == name_length) {
      found = entry;
      found_position = position;
      ambiguous = 0;
      break;
    }
    if (found == nullptr) {
      found = entry;
      found_position = position;
    } else {
      ambiguous = 1;
    }
  }

  if (ambiguous) {
    if (opterr) fprintf(stderr, "%s: option `%s' is ambiguous\n", list[0], word);
    ++optind;
    word_rest = nullptr;
    return '?';
  }

  if (found == nullptr) {
    if (single_dash && word[1] != '-' && is_option_char(chars, static_cast<unsigned char>(name[0])))
      return -2;
    if (opterr) {
      if (word[1] == '-')
        fprintf(stderr, "%s: unrecognized option `--%s'\n", list[0], name);
      else
        fprintf(stderr, "%s: unrecognized option `%c%s'\n", list[0], word[0], name);
    }
    ++optind;
    word_rest = nullptr;
    return '?';
  }

  ++optind;
  word_rest = nullptr;  // whatever follows, the next call starts on a new word
  if (name[name_length] == '=') {
    if (found->argument_rule == argument_none) {
      if (opterr) {
        if (word[1] == '-')
          fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", list[0], found->long_name);
        else
          fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", list[0], word[0],
                  found->long_name);
      }
      return '?';
    }
    optarg = name + name_length + 1;  // may be empty
  } else if (found->argument_rule == argument_required) {
    if (optind >= count) {
      if (opterr) fprintf(stderr, "%s: option `%s' requires an argument\n", list[0], word);
      return missing_argument_result(chars);
    }
    optarg = list[optind++];  // taken whatever it looks like
  }

  if (index_out != nullptr) *index_out = found_position;
  if (found->result_target != nullptr) {
    *found->result_target = found->result_value;
    return 0;
  }
  return found->result_value;
}

// The next character of the current cluster as a short option.
int scan_short_option(int count, char** list, const char* chars) {
  int c = static_cast<unsigned char>(*word_rest++);
  if (*word_rest == '\0') ++optind;  // the word is used up

  int position = is_option_char(chars, c) ? find_option_char(chars, c) : -1;
  if (position < 0) {
    if (opterr)
      fprintf(stderr, posix_mode ? "%s: illegal option -- %c\n" : "%s: invalid option -- %c\n", list[0], c);
    optopt = c;
    return '?';
  }
  if (chars[position + 1] != ':') return c;  // no argument: the cluster goes on

  if (chars[position + 2] == ':') {  // optional: only the rest of this word
    if (*word_rest != '\0') {
      optarg = word_rest;
      ++optind;
    }
  } else if (*word_rest != '\0') {  // required, glued to the option
    optarg = word_rest;
    ++optind;
  } else if (optind >= count) {
    if (opterr) fprintf(stderr, "%s: option requires an argument -- %c\n", list[0], c);
    optopt = c;
    word_rest = nullptr;
    return missing_argument_result(chars);
  } else {
    optarg = list[optind++];  // the next word, whatever it looks like
  }
  word_rest = nullptr;
  return c;
}

}  // namespace

static int find_option_char(const char* chars, int c) {
  for (int position = 0; chars[position] != '\0'; ++position)
    if (static_cast<unsigned char>(chars[position]) == c) return position;
  return -1;
}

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

// Exchanges the operand block [operands_start, operands_end) with the option
// block [operands_end, optind) in place, keeping the order inside each: the
// shorter block is swapped into its final place, and the rest of the longer
// one is handled the same way until one side is empty.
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

static int scan_next_option(int count, char** list, const char* option_chars,
                            const long_option_entry* long_table, int* index_out, int single_dash) {
  optarg = nullptr;
  const char* chars = optind == 0 ? start_scan(option_chars) : skip_ordering_mark(option_chars);

  // Once the scan has ended the markers no longer describe the list; calling
  // on without a reset must not move words again.
  if (scan_finished) return -1;

  if (word_rest == nullptr || *word_rest == '\0') {
    if (scan_order == operands_last) {
      if (operands_start != operands_end) {
        if (optind != operands_end) rotate_operands(list);
      } else {
        operands_start = optind;
      }
      while (optind < count && is_operand(list[optind])) ++optind;
      operands_end = optind;
    }

    if (optind < count && strcmp(list[optind], "--") == 0) {
      ++optind;
      if (operands_start != operands_end) {
        if (optind != operands_end) rotate_operands(list);
      } else {
        operands_start = optind;
      }
      operands_end = count;
      optind = count;
    }

    if (optind >= count) {
      if (operands_start != operands_end) optind = operands_start;
      return finish_scan();
    }

    if (is_operand(list[optind])) {
      if (scan_order == stop_at_operand) return finish_scan();
      optarg = list[optind++];
      return 1;
    }

    char* word = list[optind];
    word_rest = (long_table != nullptr && word[1] == '-') ? word + 2 : word + 1;
  }

  // The kind is decided on the whole word, also when resuming inside it.
  const char* word = list[optind];
  int as_long =
      long_table != nullptr &&
      (word[1] == '-' ||
       (single_dash && (word[2] != '\0' || !is_option_char(chars, static_cast<unsigned char>(word[1])))));
  if (as_long) {
    int result = scan_long_option(count, list, chars, long_table, index_out, single_dash);
    if (result != -2) return result;
  }
  return scan_short_option(count, list, chars);
}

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

}  // namespace options
