// Unary primaries. A file that cannot be looked up makes every file check
// false; nothing is reported for it.
#include "predicates/unary.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/arguments.h"
#include "base/report.h"
#include "base/trace.h"
#include "predicates/file_status.h"
#include "predicates/integers.h"

int (*is_host_only_descriptor)(int descriptor) = nullptr;

// "-t [FD]": the descriptor word is optional and taken only when it is an
// integer word; otherwise standard output is examined and the word is left.
static int eval_terminal() {
  int descriptor = 1;
  integer_value value;
  if (arg_pos < arg_count && parse_integer(arg_list[arg_pos], &value)) {
    ++arg_pos;
    descriptor = descriptor_number(&value);
    if (descriptor < 0) {  // names no open descriptor
      trace_terminal(descriptor, 0);
      return 0;
    }
  }
  int answer = isatty(descriptor);
  trace_terminal(descriptor, answer);
  if (answer != 1) return 0;
  return is_host_only_descriptor == nullptr || !is_host_only_descriptor(descriptor);
}

static int is_symbolic_link(const char* name) {
  struct stat record;
  if (name[0] == '\0') {
    trace_lookup(name, 0, -1, nullptr);
    return 0;
  }
  return lstat_name(name, &record) == 0 && S_ISLNK(record.st_mode);
}

// The checks that need only the status record of the named file.
static int status_holds(char letter, const struct stat& record) {
  mode_t type = record.st_mode & S_IFMT;
  switch (letter) {
    case 'a':
    case 'e': return 1;
    case 'f': return type == S_IFREG || type == 0;
    case 'd': return type == S_IFDIR;
    case 'c': return type == S_IFCHR;
    case 'b': return type == S_IFBLK;
    case 'p': return type == S_IFIFO;
    case 'S': return type == S_IFSOCK;
    case 's': return record.st_size > 0;
    case 'u': return (record.st_mode & S_ISUID) != 0;
    case 'g': return (record.st_mode & S_ISGID) != 0;
    case 'k': return (record.st_mode & S_ISVTX) != 0;
    case 'O': return record.st_uid == geteuid();
    case 'G': return record.st_gid == getegid();
    default: return 0;
  }
}

int eval_unary() {
  char letter = arg_list[arg_pos][1];
  ++arg_pos;
  if (letter == 't') return eval_terminal();
  if (arg_pos >= arg_count) {
    trace_expected(expected_operand, arg_pos);
    missing_argument();
  }
  const char* operand = arg_list[arg_pos++];
  switch (letter) {
    case 'n': return operand[0] != '\0';
    case 'z': return operand[0] == '\0';
    case 'L':
    case 'h': return is_symbolic_link(operand);
    case 'r': return check_access(operand, access_read) != -1;
    case 'w': return check_access(operand, access_write) != -1;
    case 'x': return check_access(operand, access_execute) != -1;
    default: {
      struct stat record;
      return stat_file(operand, &record) == 0 && status_holds(letter, record);
    }
  }
}
