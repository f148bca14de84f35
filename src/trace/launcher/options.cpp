// cond-trace's command line (launcher_options.h).
#include "trace/launcher/options.h"

#include <string.h>

#include "trace/trace_run.h"

namespace {

// bash's single letters that pass through: those of "set" but -p and -o,
// with -l (a login shell) and -r (restricted, which starts after BASH_ENV).
const char shell_letters[] = "abefhklmnrtuvxBCEHPT";

// The report's options, which go with --report FILE alone.
const char* const report_options[] = {"--report", "--format", "--fail-under"};
const char alone[] = "option '--report' goes with --format and --fail-under alone";

// An unambiguous start of the long option, down to its first letter.
int starts(const char* word, const char* option) {
  size_t n = strlen(word);
  return n >= 3 && strncmp(word, option, n) == 0;
}

int fail(launch_request* r, const char* message, const char* argument) {
  r->error = message;
  r->argument = argument;
  return -1;
}

// --only's list: false, malformed and surprising, separated by commas.
int read_kinds(char* list, launch_request* r) {
  if (*list == '\0') return fail(r, "option '--only' wants false, malformed or surprising", nullptr);
  for (char* kind = list; kind != nullptr;) {
    char* comma = strchr(kind, ',');
    if (comma != nullptr) *comma = '\0';
    if (strcmp(kind, "false") == 0)
      r->only |= call_false;
    else if (strcmp(kind, "malformed") == 0)
      r->only |= call_malformed;
    else if (strcmp(kind, "surprising") == 0)
      r->only |= call_surprising;
    else
      return fail(r, "option '--only' takes false, malformed and surprising, not '%s'", kind);
    kind = comma != nullptr ? comma + 1 : nullptr;
  }
  return 0;
}

// A long option of cond-trace's own at argv[*i]; its value may follow "="
// or be the next word.
int read_long(int argc, char** argv, int* i, launch_request* r) {
  char* word = argv[*i];
  char* equals = strchr(word, '=');
  size_t name = equals != nullptr ? static_cast<size_t>(equals - word) : strlen(word);
  const char* const with_value[] = {"--only", "--under", "--coverage"};
  for (const char* option : with_value) {
    if (strlen(option) != name || strncmp(word, option, name) != 0) continue;
    char* value = equals != nullptr ? equals + 1 : nullptr;
    if (value == nullptr) {
      if (*i + 1 >= argc) return fail(r, "option '%s' requires an argument", option);
      value = argv[++*i];
    }
    if (option[2] == 'u') {
      r->under[r->under_count++] = value;
      return 0;
    }
    if (option[2] == 'c') {
      if (*value == '\0') return fail(r, "option '%s' requires an argument", option);
      r->coverage = value;
      return 0;
    }
    return read_kinds(value, r);
  }
  for (const char* option : report_options)
    if (strlen(option) == name && strncmp(word, option, name) == 0) return fail(r, alone, nullptr);
  const char* const flags[] = {"--whole-words", "--all-scripts"};
  for (const char* flag : flags) {
    if (strlen(flag) > name || strncmp(word, flag, name) != 0 || flag[name] != '\0') continue;
    if (equals != nullptr) return fail(r, "option '%s' doesn't allow an argument", flag);
    if (flag[2] == 'w')
      r->whole_words = 1;
    else
      r->all_scripts = 1;
    return 0;
  }
  return fail(r, "unrecognized option '%s'", word);
}

// "--report FILE" with the report's own options, in any order, each value
// after "=" or as the next word; nothing else goes with them.
int read_report_request(int argc, char** argv, launch_request* r) {
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    char* equals = strchr(word, '=');
    size_t name = equals != nullptr ? static_cast<size_t>(equals - word) : strlen(word);
    const char* option = nullptr;
    for (const char* o : report_options)
      if (strlen(o) == name && strncmp(word, o, name) == 0) option = o;
    if (option == nullptr) return fail(r, alone, nullptr);
    char* value = equals != nullptr ? equals + 1 : i + 1 < argc ? argv[++i] : nullptr;
    if (value == nullptr || *value == '\0') return fail(r, "option '%s' requires an argument", option);
    if (option[2] == 'r') {
      r->report = value;
    } else if (option[2] == 'f' && option[3] == 'o') {
      if (strcmp(value, "cobertura") != 0 && strcmp(value, "text") != 0)
        return fail(r, "option '--format' takes text or cobertura, not '%s'", value);
      r->cobertura = value[0] == 'c';
    } else if (read_threshold(value, &r->fail_under) != 0) {
      return fail(r, "option '--fail-under' takes a percentage from 0 to 100, not '%s'", value);
    }
  }
  if (r->report == nullptr)
    return fail(r, "options '--format' and '--fail-under' go with '--report FILE'", nullptr);
  return 0;
}

void pass(launch_request* r, const char* word) { r->shell_options[r->shell_option_count++] = word; }

// A group of single letters at argv[*i], led by "-" or "+". bash's letters
// pass on as one word, the group shortened in place to them; -o, -c and -O
// end the group, taking its rest or the next word.
int read_letters(int argc, char** argv, int* i, launch_request* r) {
  char* group = argv[*i];
  const char sign = group[0];
  char* kept = group + 1;  // where the next of bash's letters goes
  for (char* p = group + 1; *p != '\0'; ++p) {
    const char letter = *p;
    if (letter != 'O' && (sign == '+' || (letter != 'o' && letter != 'c' && letter != 's'))) {
      if (letter == 'p' && sign == '-')
        return fail(r, "a privileged bash (-p) reads no BASH_ENV: its tests cannot be traced", nullptr);
      if (letter == 'i' && sign == '-')
        return fail(r, "an interactive bash (-i) reads no BASH_ENV: its tests cannot be traced", nullptr);
      // -l and -r are for bash's start alone: there is no +l or +r.
      if (strchr(shell_letters, letter) == nullptr || (sign == '+' && (letter == 'l' || letter == 'r'))) {
        static char shown[2];
        shown[0] = letter;
        return fail(r, sign == '-' ? "invalid option -- '%s'" : "invalid option -- '+%s'", shown);
      }
      *kept++ = letter;
      continue;
    }
    if (letter == 's') {
      r->from_stdin = 1;
      continue;
    }
    // -o, -c, -O, +O: the rest of the group, or the next word.
    char* value = p[1] != '\0' ? p + 1 : nullptr;
    if (value == nullptr) {
      if (*i + 1 >= argc) {
        static char shown[2];
        shown[0] = letter;
        return fail(r, "option requires an argument -- '%s'", shown);
      }
      value = argv[++*i];
    }
    *kept = '\0';
    if (kept > group + 1) pass(r, group);
    if (letter == 'o') {
      r->file = value;
    } else if (letter == 'c') {
      r->commands = value;
    } else {
      pass(r, sign == '-' ? "-O" : "+O");
      pass(r, value);
    }
    return 0;
  }
  *kept = '\0';
  if (kept > group + 1) pass(r, group);
  return 0;
}

}  // namespace

int read_launch_request(int argc, char** argv, launch_request* r) {
  const char** options = r->shell_options;
  const char** under = r->under;
  *r = {};
  r->shell_options = options;
  r->under = under;
  // A sole "--help" or "--version", or an unambiguous start of one, and
  // "--report FILE" with the report's options.
  if (argc == 2 && starts(argv[1], "--help")) return r->help = 1, 0;
  if (argc == 2 && starts(argv[1], "--version")) return r->version = 1, 0;
  if (argc >= 2) {
    for (const char* option : report_options) {
      size_t n = strlen(option);
      if (strncmp(argv[1], option, n) == 0 && (argv[1][n] == '\0' || argv[1][n] == '='))
        return read_report_request(argc, argv, r);
    }
  }
  int i = 1;
  for (; i < argc && r->commands == nullptr; ++i) {
    const char* word = argv[i];
    if (strcmp(word, "--") == 0) {
      ++i;
      break;
    }
    int failed = 0;
    if (word[0] == '-' && word[1] == '-')
      failed = read_long(argc, argv, &i, r);
    else if ((word[0] == '-' || word[0] == '+') && word[1] != '\0')
      failed = read_letters(argc, argv, &i, r);
    else
      break;
    if (failed != 0) return -1;
  }
  r->operands = i;
  if (r->commands == nullptr && i == argc) r->from_stdin = 1;
  if (r->all_scripts && r->coverage == nullptr)
    return fail(r, "option '--all-scripts' goes with '--coverage'", nullptr);
  return 0;
}
