// cond-trace's command line (options.h).
#include "trace/launcher/options.h"

#include <string.h>

#include "trace/shared/trace_run.h"

namespace {

// bash's single letters that pass through: those of "set" but -p and -o,
// with -l (a login shell) and -r (restricted, which starts after BASH_ENV).
const char shell_letters[] = "abefhklmnrtuvxBCEHPT";

int fail(launch_request* r, const char* message, const char* argument) {
  r->error = message;
  r->argument = argument;
  return -1;
}

// An unambiguous start of --help or --version, down to its first letter.
int starts(const char* word, const char* option) {
  size_t n = strlen(word);
  return n >= 3 && strncmp(word, option, n) == 0;
}

// --only's list: false, malformed and surprising, separated by commas.
int take_only(launch_request* r, char* list) {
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

int take_under(launch_request* r, const char* path) {
  r->under[r->under_count++] = path;
  return 0;
}

int take_coverage(launch_request* r, const char* file) {
  if (*file == '\0') return fail(r, "option '%s' requires an argument", "--coverage");
  r->coverage = file;
  return 0;
}

int take_report(launch_request* r, const char* file) {
  r->report = file;
  return 0;
}

int take_format(launch_request* r, const char* format) {
  if (strcmp(format, "cobertura") != 0 && strcmp(format, "text") != 0)
    return fail(r, "option '--format' takes text or cobertura, not '%s'", format);
  r->cobertura = format[0] == 'c';
  return 0;
}

int take_fail_under(launch_request* r, const char* percent) {
  if (read_threshold(percent, &r->fail_under) != 0)
    return fail(r, "option '--fail-under' takes a percentage from 0 to 100, not '%s'", percent);
  return 0;
}

// cond-trace's long options but --help and --version (which stand alone),
// each by its whole name, with its value after "=" or as the next word.
// The report's go with --report FILE alone, and nothing else with them.
enum option_name {
  option_only,
  option_under,
  option_coverage,
  option_whole_words,
  option_all_scripts,
  option_report,
  option_format,
  option_fail_under
};
struct long_option {
  const char* name;
  option_name what;
  int takes_value;
  int report;
};
const long_option long_options[] = {
    {"--only", option_only, 1, 0},
    {"--under", option_under, 1, 0},
    {"--coverage", option_coverage, 1, 0},
    {"--whole-words", option_whole_words, 0, 0},
    {"--all-scripts", option_all_scripts, 0, 0},
    {"--report", option_report, 1, 1},
    {"--format", option_format, 1, 1},
    {"--fail-under", option_fail_under, 1, 1},
};

// The option's value into the request.
int take(launch_request* r, const long_option& option, char* value) {
  switch (option.what) {
    case option_only: return take_only(r, value);
    case option_under: return take_under(r, value);
    case option_coverage: return take_coverage(r, value);
    case option_report: return take_report(r, value);
    case option_format: return take_format(r, value);
    case option_fail_under: return take_fail_under(r, value);
    case option_whole_words:
    case option_all_scripts: break;  // flags, which take no value
  }
  return 0;
}

// A flag, which takes no value, set in the request.
int set_flag(launch_request* r, const long_option& option) {
  if (option.what == option_whole_words)
    r->whole_words = 1;
  else
    r->all_scripts = 1;
  return 0;
}

const char alone[] = "option '--report' goes with --format and --fail-under alone";
const char without_report[] = "options '--format' and '--fail-under' go with '--report FILE'";

// The complaint about a word that a report cannot take: --report's own
// once it was given, else that the report's options want it.
int not_for_report(launch_request* r, const long_option* option) {
  if (r->report != nullptr || (option != nullptr && option->what == option_report))
    return fail(r, alone, nullptr);
  return fail(r, without_report, nullptr);
}

// The long option that the word names up to "=" or its end, or null.
const long_option* long_option_of(const char* word) {
  const char* equals = strchr(word, '=');
  const size_t name = equals != nullptr ? static_cast<size_t>(equals - word) : strlen(word);
  for (const long_option& option : long_options)
    if (strlen(option.name) == name && strncmp(word, option.name, name) == 0) return &option;
  return nullptr;
}

// The value of the option at argv[*i]: after "=", or the next word (null
// when there is none).
char* value_of(int argc, char** argv, int* i) {
  char* equals = strchr(argv[*i], '=');
  if (equals != nullptr) return equals + 1;
  return *i + 1 < argc ? argv[++*i] : nullptr;
}

// A long option of cond-trace's own at argv[*i], before the operands.
int read_long(int argc, char** argv, int* i, launch_request* r) {
  const char* word = argv[*i];
  const long_option* option = long_option_of(word);
  if (option == nullptr) return fail(r, "unrecognized option '%s'", word);
  if (option->report) return not_for_report(r, option);
  if (!option->takes_value) {
    if (strchr(word, '=') != nullptr) return fail(r, "option '%s' doesn't allow an argument", option->name);
    return set_flag(r, *option);
  }
  char* value = value_of(argc, argv, i);
  if (value == nullptr) return fail(r, "option '%s' requires an argument", option->name);
  return take(r, *option, value);
}

// "--report FILE" with the report's own options, in any order, each with
// a value that is not empty.
int read_report_request(int argc, char** argv, launch_request* r) {
  for (int i = 1; i < argc; ++i) {
    const long_option* option = long_option_of(argv[i]);
    if (option == nullptr || !option->report) return not_for_report(r, option);
    char* value = value_of(argc, argv, &i);
    if (value == nullptr || *value == '\0') return fail(r, "option '%s' requires an argument", option->name);
    if (take(r, *option, value) != 0) return -1;
  }
  if (r->report == nullptr) return fail(r, without_report, nullptr);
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
    const long_option* first = long_option_of(argv[1]);
    if (first != nullptr && first->report) return read_report_request(argc, argv, r);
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
