// What cond-explain says about real runs: a table of expressions and the
// explanations they must get, byte for byte, with cond's own status and
// diagnostic. The files are real fixtures in a directory the runs start
// in, owned by fixed ids (so most tables need root); the access classes
// are seen by a child that drops to an ordinary user with chosen groups;
// "-t" looks at a real pseudo-terminal and at a closed descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "binary.h"
#include "descriptor_pairs.h"
#include "expect_run.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"

namespace {

// One row of a table. The rows are written as nested braces, so the order of the fields is part of
// how the tables read: words, status, standard error, standard output. The row {{"x"}, 0, "",
// "Words: x\n..."} runs cond-explain with the single word x and wants status 0, a silent standard
// error and that text. A field added anywhere but at the end would shift the values of the rows in
// this document that are written this way.
struct explain_case {
  // The first of these words may be "[", which chooses the bracket form: {"[", "x", "]"} asks
  // about [ x ], while the program's own name stays cond-explain. An empty list is a valid row,
  // and so is a list that holds one empty word. The two differ: {} has no primary at all, while
  // {""} has the primary [1], which is false.
  std::vector<std::string> args;  // the words behind cond-explain's own name
  // The expected exit status of the run. In these tables 1 stands both for a false expression and
  // for a malformed one, so the status alone does not tell the two apart; err and the "Result:"
  // line do.
  int status;
  // The whole of standard error. Where it is "", the run must write nothing there. A diagnostic
  // begins with the name of the form that was asked about, "cond: " or "[: ", not with
  // cond-explain, so a row that gains or loses its brackets needs this prefix changed too.
  std::string err;
  // The whole of standard output, ending with the newline behind the "Result:" line. The
  // placeholders are for facts that differ between machines and file systems, such as inode
  // numbers; everything else is literal. expect_explained fills them in after the run, so a row
  // may use them only for names that exist in the fixture's directory.
  std::string out;  // "{dir_size}" and "{identity of NAME}" stand for what the fixtures got
};

// Replaces every occurrence of from in text, in place, going from left to right. The argument from
// must not be empty: the empty string is found at each position, and the search would not come to
// its end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, not at its start, so a replacement that contained
  // from would not be replaced again. With "size {dir_size} bytes" and "4096" the placeholder is
  // found at 5, and the next search starts at 5 + 4 = 9, the blank before "bytes".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Runs cond-explain in dir with the options and compares everything.
void expect_explained(const explain_case& c, const std::string& dir, run_options options = {},
                      const std::string& program = explain_binary()) {
  // The tables run many rows from one source line, so a failure would otherwise give no hint which
  // row it belongs to. The trace adds the words to each failure reported until this function
  // returns, including the fatal one that leaves it early.
  SCOPED_TRACE("cond-explain " + describe_args(c.args));
  // The name is fixed here whichever path is run, since AccessClasses passes a copy of the program
  // at another path. options is this function's own copy, so what is set here does not leak into
  // the options that a caller uses again for its next row.
  options.argv0 = "cond-explain";
  // The tables name their files by relative paths, "file" or "closed/f", and the explanation
  // repeats the names as they were given. Starting the run inside dir makes them resolve without
  // putting the temporary directory's path into the expected text. The lambda holds its own copy
  // of dir, so it does not depend on the caller's string.
  options.in_child = [dir] {
    // Without this check a run that stayed in the wrong directory would report the fixtures as
    // missing files, and the failure would look like a wrong explanation instead of a failed
    // setup.
    if (chdir(dir.c_str()) != 0) fail_child_setup("chdir");
  };
  // Only the words of the row are passed as arguments; the program's name and the setup of the
  // child travel in options. For a bracket row the "[" is thus an ordinary first argument.
  run_result r = run_program(program, c.args, options);
  // If the child could not be set up there is no run to compare, so this check is fatal while the
  // ones below are not. A fatal failure returns from this function alone: the caller's loop goes
  // on with the next row of its table.
  ASSERT_EQ(r.child_error, "");
  // The row is const and keeps its placeholders; they are filled in in this copy.
  std::string want = c.out;
  // Used by both kinds of placeholder below. It is read only after a stat that succeeded.
  struct stat record = {};
  // The size of a directory depends on the file system, so it cannot stand in the table. The value
  // is taken from "dir", but the row about "sticky" uses {dir_size} as well: that works because
  // both are created empty in the same directory, and it would stop working if a fixture were put
  // into one of them. In tests without the "dir" fixture the stat fails and the text stays as it
  // is.
  if (stat((dir + "/dir").c_str(), &record) == 0)
    replace_all(want, "{dir_size}", std::to_string(record.st_size));
  // Each pass searches from the start again and replaces the placeholder it finds by text that
  // holds no "{identity of ", so there is one fewer each time and the loop ends. A row may name
  // the same file several times: the row of file -ef link uses {identity of file} for both names.
  for (size_t at; (at = want.find("{identity of ")) != std::string::npos;) {
    // The first "}" behind the placeholder's start closes it, so a fixture named in one cannot
    // have "}" in its name.
    size_t end = want.find('}', at);
    // 13 is the length of "{identity of ". For "{identity of file}" found at 0, the closing brace
    // is at 17, and the name is the 17 - 0 - 13 = 4 bytes from 13 on: "file". A change to the
    // placeholder's wording has to change this number in both places.
    std::string name = want.substr(at + 13, end - at - 13);
    // Leaving the loop is needed here: nothing was replaced, so another pass would find the same
    // placeholder again without end. The placeholder then stays in the expected text, and the
    // comparison of the output fails and shows the name that could not be looked up.
    if (stat((dir + "/" + name).c_str(), &record) != 0) break;
    // The replaced part runs from the opening brace through the closing one, which is why the
    // length is end + 1 - at, 18 bytes for "{identity of file}". The device is given as one number
    // and again as major and minor: on Linux, device 2049 with inode 12 becomes "device 2049
    // (8:1), inode 12".
    want.replace(at, end + 1 - at,
                 "device " + std::to_string(record.st_dev) + " (" + std::to_string(major(record.st_dev)) +
                     ":" + std::to_string(minor(record.st_dev)) + "), inode " +
                     std::to_string(record.st_ino));
  }
  // A run ended by a signal has no exit status of its own, so the signal is compared as well; a
  // crash is then reported as what it is and not just as a wrong status. These four checks are not
  // fatal, so one run of the test shows all the differences of a row.
  EXPECT_EQ(r.signal, 0);
  // For a malformed list the status wanted is cond's own for that list, 1 in these tables, and not
  // a separate one to say that the explanation itself was written.
  EXPECT_EQ(r.status, c.status);
  // The diagnostic belongs on standard error, as cond writes it, although the "Malformed:" line of
  // the explanation repeats the same text on standard output. A row with a diagnostic therefore
  // holds it twice, once in err and once in out.
  EXPECT_EQ(r.err, c.err);
  // The comparison is against the filled-in copy, so a failure prints the real sizes, devices and
  // inodes beside what the program said.
  EXPECT_EQ(r.out, want);
}

// Words alone: no fixture is looked at, no id matters.
TEST(ExplainWords, ShortFormRulesHelpAndVersion) {
  // An empty directory for the runs to start in. The row of ! -f missing depends on it: nothing
  // may be created here under that name, or the lookup would succeed and the negation turn false.
  temp_dir dir;
  // The rows go through the rules chosen by the number of words. Brackets are taken off before
  // counting: [ ! -t ] has two words left, "!" and "-t", and is true when the second is empty; it
  // is not, so the status is 1. The rows with "-t" and no descriptor expect standard output to be
  // open and no terminal, which holds because the run's output is captured. After -t x the x is
  // ignored under the rule of two words, but after ! -t -t the last word is left over and the list
  // is malformed.
  for (const auto& c : std::vector<explain_case>{
           {{},
            1,
            "",
            "Words:\n"
            "Read:\n"
            "  No expression words: an empty list is false.\n"
            "Result: false, exit status 1.\n"},
           {{"x"},
            0,
            "",
            "Words: x\n"
            "Read:\n"
            "  One word: true when it is not empty.\n"
            "  Structure:\n"
            "    [1] x\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{""},
            1,
            "",
            "Words: \"\"\n"
            "Read:\n"
            "  One word: true when it is not empty.\n"
            "  Structure:\n"
            "    [1] \"\"\n"
            "Primaries:\n"
            "  [1] \"\": false, the empty word.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"-t"},
            0,
            "",
            "Words: -t\n"
            "Read:\n"
            "  One word: true when it is not empty.\n"
            "  Structure:\n"
            "    [1] -t\n"
            "Primaries:\n"
            "  [1] -t: true, a word that is not empty.\n"
            "    The word -t is a primary of one word here, not the unary test -t.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"[", "!", "-t", "]"},
            1,
            "",
            "Words: [ ! -t ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Two words, the first \"!\": true when the second is empty.\n"
            "  Structure:\n"
            "    ! (not)\n"
            "      [1] -t\n"
            "Primaries:\n"
            "  [1] -t: true, a word that is not empty.\n"
            "    The word -t is a primary of one word here, not the unary test -t.\n"
            "Combined:\n"
            "  !: not true = false\n"
            "    [1] true\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"!", ""},
            0,
            "",
            "Words: ! \"\"\n"
            "Read:\n"
            "  Two words, the first \"!\": true when the second is empty.\n"
            "  Structure:\n"
            "    ! (not)\n"
            "      [1] \"\"\n"
            "Primaries:\n"
            "  [1] \"\": false, the empty word.\n"
            "Combined:\n"
            "  !: not false = true\n"
            "    [1] false\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"-z", ""},
            0,
            "",
            "Words: -z \"\"\n"
            "Read:\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  Structure:\n"
            "    [1] -z \"\"\n"
            "Primaries:\n"
            "  [1] -z \"\": true, the string is empty.\n"
            "    \"\" (-z: true when empty): 0 bytes.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"!", "-f", "missing"},
            0,
            "",
            "Words: ! -f missing\n"
            "Read:\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  Structure:\n"
            "    ! (not)\n"
            "      [1] -f missing\n"
            "Primaries:\n"
            "  [1] -f missing: false, the file cannot be looked up.\n"
            "    missing: not found: no such file.\n"
            "Combined:\n"
            "  !: not false = true\n"
            "    [1] false\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"!", "=", "x"},
            1,
            "cond: argument expected\n"
            "",
            "Words: ! = x\n"
            "Read:\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  ! = x\n"
            "    ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: three words that begin with \"!\" are read as \"!\" before a test of two words, "
            "not as a comparison of the string \"!\"; to compare strings that may be \"!\", put a letter "
            "before both: cond \"x$a\" = \"x$b\".\n"
            "Result: malformed, exit status 1.\n"},
           {{"(", "=", ")"},
            1,
            "",
            "Words: ( = )\n"
            "Read:\n"
            "  Three words with the binary operator = in the middle: that comparison, whatever the other two "
            "are.\n"
            "  Structure:\n"
            "    [1] ( = )\n"
            "Primaries:\n"
            "  [1] ( = ): false, the strings differ first at byte 1: ( and ).\n"
            "    The word ( on the left is an operand here, not the opening of a group.\n"
            "    The word ) on the right is an operand here, not the closing of a group.\n"
            "    Left: (, 1 byte.\n"
            "    Right: ), 1 byte.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"-n", "-a", "-n"},
            1,
            "cond: too many arguments\n"
            "",
            "Words: -n -a -n\n"
            "Read:\n"
            "  Three words with -a in the middle: the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] -n -a: true, the string is not empty.\n"
            "    The word -a is an operand here, not the connective \"and\".\n"
            "    -a (-n: true when not empty): 2 bytes.\n"
            "Malformed: cond: too many arguments\n"
            "  -n -a -n\n"
            "        ^\n"
            "  Expected there: the end of the words: the expression was complete before this word.\n"
            "Result: malformed, exit status 1.\n"},
           {{"(", "x", ")"},
            0,
            "",
            "Words: ( x )\n"
            "Read:\n"
            "  Three words, the first beginning with \"(\": the full grammar reads them.\n"
            "  Structure:\n"
            "    ( ... ) (a group)\n"
            "      [1] x\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "Combined:\n"
            "  ( ... ): true\n"
            "    [1] true\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"!", "a", "-o", ""},
            1,
            "",
            "Words: ! a -o \"\"\n"
            "Read:\n"
            "  Four words, the first \"!\": the negation of the other three, read as a list of three.\n"
            "  Three words with -o in the middle: the full grammar reads them.\n"
            "  Structure:\n"
            "    ! (not)\n"
            "      -o (or: true when any part is)\n"
            "        [1] a\n"
            "        [2] \"\"\n"
            "Primaries:\n"
            "  [1] a: true, a word that is not empty.\n"
            "  [2] \"\": false, the empty word.\n"
            "Combined:\n"
            "  !: not true = false\n"
            "    -o: true or false = true\n"
            "      [1] true\n"
            "      [2] false\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"!", "!", "!", "x"},
            1,
            "",
            "Words: ! ! ! x\n"
            "Read:\n"
            "  Four words, the first \"!\": the negation of the other three, read as a list of three.\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first \"!\": true when the second is empty.\n"
            "  Structure:\n"
            "    ! (not)\n"
            "      ! (not)\n"
            "        ! (not)\n"
            "          [1] x\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "Combined:\n"
            "  !: not true = false\n"
            "    !: not false = true\n"
            "      !: not true = false\n"
            "        [1] true\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"a", "-a", "b", "-o", ""},
            0,
            "",
            "Words: a -a b -o \"\"\n"
            "Read:\n"
            "  5 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      -a (and: true when every part is)\n"
            "        [1] a\n"
            "        [2] b\n"
            "      [3] \"\"\n"
            "Primaries:\n"
            "  [1] a: true, a word that is not empty.\n"
            "  [2] b: true, a word that is not empty.\n"
            "  [3] \"\": false, the empty word.\n"
            "Combined:\n"
            "  -o: true or false = true\n"
            "    -a: true and true = true\n"
            "      [1] true\n"
            "      [2] true\n"
            "    [3] false\n"
            "Decided by: [1], [2]\n"
            "Result: true, exit status 0.\n"},
           {{"[", "]"},
            1,
            "",
            "Words: [ ]\n"
            "Read:\n"
            "  \"[\" with at most one word behind it: false; that word is the closing \"]\" here, with no "
            "expression words before it.\n"
            "Result: false, exit status 1.\n"},
           {{"[", "x"},
            1,
            "",
            "Words: [ x\n"
            "Read:\n"
            "  \"[\" with at most one word behind it: false, and that word is not checked for \"]\".\n"
            "Result: false, exit status 1.\n"},
           {{"[", "-n", "x", "]"},
            0,
            "",
            "Words: [ -n x ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  Structure:\n"
            "    [1] -n x\n"
            "Primaries:\n"
            "  [1] -n x: true, the string is not empty.\n"
            "    x (-n: true when not empty): 1 byte.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"--help"},
            0,
            "",
            "Words: --help\n"
            "Read:\n"
            "  The sole word --help asks for the help text: cond writes it on standard output and ends with "
            "status 0.\n"
            "Result: the help text, exit status 0.\n"},
           {{"[", "--ver"},
            0,
            "",
            "Words: [ --ver\n"
            "Read:\n"
            "  The sole word --ver asks for the version line: cond writes it on standard output and ends "
            "with status 0.\n"
            "Result: the version line, exit status 0.\n"},
           {{"--version", "x"},
            1,
            "cond: argument expected\n"
            "",
            "Words: --version x\n"
            "Read:\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  --version x\n"
            "  ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "Result: malformed, exit status 1.\n"},
           {{"[", "x", "]"},
            0,
            "",
            "Words: [ x ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  One word: true when it is not empty.\n"
            "  Structure:\n"
            "    [1] x\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"["},
            1,
            "",
            "Words: [\n"
            "Read:\n"
            "  \"[\" with at most one word behind it: false, and that word is not checked for \"]\".\n"
            "Result: false, exit status 1.\n"},
           // "-l" first: a length operand, and the operator then stands third.
           {{"-l", "=", "x"},
            1,
            "cond: x: binary operator expected\n",
            "Words: -l = x\n"
            "Read:\n"
            "  Three words with the binary operator = in the middle: a comparison, whose first word, -l, "
            "starts a length operand; its operator is then looked for in the third place.\n"
            "Primaries:\n"
            "  [1] -l: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: x: binary operator expected\n"
            "  -l = x\n"
            "       ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its right operand behind it.\n"
            "Result: malformed, exit status 1.\n"},
           {{"-l", "-eq", "3"},
            1,
            "cond: 3: binary operator expected\n",
            "Words: -l -eq 3\n"
            "Read:\n"
            "  Three words with the binary operator -eq in the middle: a comparison, whose first word, -l, "
            "starts a length operand; its operator is then looked for in the third place.\n"
            "Primaries:\n"
            "  [1] -l: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: 3: binary operator expected\n"
            "  -l -eq 3\n"
            "         ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its right operand behind it.\n"
            "Result: malformed, exit status 1.\n"},
           // "-t" takes no word that is not an integer word; the rule of two
           // words ends the list behind it all the same. The words are named
           // by their places, which tells two equal ones apart.
           {{"-t", "x"},
            1,
            "",
            "Words: -t x\n"
            "Read:\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  The first word, -t, takes the second as its descriptor only when that is an integer word, and "
            "the second, x, is not one: the first examines standard output, and the rule of two words "
            "ignores "
            "the second.\n"
            "  Structure:\n"
            "    [1] -t\n"
            "Primaries:\n"
            "  [1] -t: false, descriptor 1 (standard output: the word behind it is no integer word) is open, "
            "but not on a terminal.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"-t", "-t"},
            1,
            "",
            "Words: -t -t\n"
            "Read:\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  The first word, -t, takes the second as its descriptor only when that is an integer word, and "
            "the second, -t, is not one: the first examines standard output, and the rule of two words "
            "ignores the second.\n"
            "  Structure:\n"
            "    [1] -t\n"
            "Primaries:\n"
            "  [1] -t: false, descriptor 1 (standard output: the word behind it is no integer word) is open, "
            "but not on a terminal.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           // Behind the short forms' "!" the word is left over; the grammar
           // reads it next.
           {{"!", "-t", "-t"},
            1,
            "cond: too many arguments\n",
            "Words: ! -t -t\n"
            "Read:\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  The second word, -t, takes the third as its descriptor only when that is an integer word, and "
            "the third, -t, is not one: the second examines standard output, and the third is left over.\n"
            "Primaries:\n"
            "  [1] -t: false, descriptor 1 (standard output: the word behind it is no integer word) is open, "
            "but not on a terminal.\n"
            "Malformed: cond: too many arguments\n"
            "  ! -t -t\n"
            "       ^\n"
            "  Expected there: the end of the words: the expression was complete before this word.\n"
            "Result: malformed, exit status 1.\n"},
           {{"-t", "x", "-a", "y"},
            1,
            "cond: too many arguments\n",
            "Words: -t x -a y\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "  The first word, -t, takes the second as its descriptor only when that is an integer word, and "
            "the second, x, is not one: the first examines standard output, and the second is read after "
            "it.\n"
            "Primaries:\n"
            "  [1] -t: false, descriptor 1 (standard output: the word behind it is no integer word) is open, "
            "but not on a terminal.\n"
            "Malformed: cond: too many arguments\n"
            "  -t x -a y\n"
            "     ^\n"
            "  Expected there: the end of the words: the expression was complete before this word.\n"
            "Result: malformed, exit status 1.\n"},
           // Where the words end behind "-t", the line says so, and there is
           // nothing left over to name.
           {{"-t", "-a", "-t"},
            1,
            "",
            "Words: -t -a -t\n"
            "Read:\n"
            "  Three words with -a in the middle: the full grammar reads them.\n"
            "  The first word, -t, takes the second as its descriptor only when that is an integer word, and "
            "the second, -a, is not one: the first examines standard output, and the second is read after "
            "it.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -t\n"
            "      [2] -t\n"
            "Primaries:\n"
            "  [1] -t: false, descriptor 1 (standard output: the word behind it is no integer word) is open, "
            "but not on a terminal.\n"
            "  [2] -t: false, descriptor 1 (standard output: no word follows it) is open, but not on a "
            "terminal.\n"
            "Combined:\n"
            "  -a: false and false = false\n"
            "    [1] false\n"
            "    [2] false\n"
            "Decided by: [1], [2]\n"
            "Result: false, exit status 1.\n"},
           // Lists that a short form took and found no reading for.
           {{"x", "y", "z"},
            1,
            "cond: y: binary operator expected\n",
            "Words: x y z\n"
            "Read:\n"
            "  Three words with no binary operator, \"-a\" or \"-o\" in the middle: the rule of three words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: y: binary operator expected\n"
            "  x y z\n"
            "    ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its right operand behind it.\n"
            "Result: malformed, exit status 1.\n"},
           {{"!", "x", "y", "z"},
            1,
            "cond: y: binary operator expected\n",
            "Words: ! x y z\n"
            "Read:\n"
            "  Four words, the first \"!\": the negation of the other three, read as a list of three.\n"
            "  Three words with no binary operator, \"-a\" or \"-o\" in the middle: the rule of three words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: y: binary operator expected\n"
            "  ! x y z\n"
            "      ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its right operand behind it.\n"
            "Result: malformed, exit status 1.\n"},
           {{"--v", "x"},
            1,
            "cond: argument expected\n",
            "Words: --v x\n"
            "Read:\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  --v x\n"
            "  ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "Result: malformed, exit status 1.\n"},
           {{"[", "x", "y", "]"},
            1,
            "[: argument expected\n",
            "Words: [ x y ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: [: argument expected\n"
            "  [ x y ]\n"
            "    ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "Result: malformed, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// Groups, negations and both connectives in one expression, to pin how the full grammar nests
// them. The first "!" negates only the group behind it, not the whole "-a", so the top node is
// "-a" and the negation is its first part. Primaries are numbered in the order in which they
// stand, across all depths, and the same numbers come back in the structure, the combination and
// the deciding line.
TEST(ExplainWords, NestedGrammar) {
  temp_dir dir;
  // Traced from the inside: [2] is empty, so "" -a x is false and its negation true; x -o true is
  // true, and the outer "!" makes the first part false. [4] is true, and false and true give
  // false, status 1. The deciding line follows the false part down: its "-o" was true through x,
  // [1], and through the negated group, which was false because of [2]. So [1] and [2] are named,
  // while [3] and [4], both true parts of a false "-a", are not.
  for (const auto& c : std::vector<explain_case>{
           {{"!", "(", "x", "-o", "!", "(", "", "-a", "x", ")", ")", "-a", "(", "-n", "x", ")"},
            1,
            "",
            "Words: ! ( x -o ! ( \"\" -a x ) ) -a ( -n x )\n"
            "Read:\n"
            "  16 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      ! (not)\n"
            "        ( ... ) (a group)\n"
            "          -o (or: true when any part is)\n"
            "            [1] x\n"
            "            ! (not)\n"
            "              ( ... ) (a group)\n"
            "                -a (and: true when every part is)\n"
            "                  [2] \"\"\n"
            "                  [3] x\n"
            "      ( ... ) (a group)\n"
            "        [4] -n x\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "  [2] \"\": false, the empty word.\n"
            "  [3] x: true, a word that is not empty.\n"
            "  [4] -n x: true, the string is not empty.\n"
            "    x (-n: true when not empty): 1 byte.\n"
            "Combined:\n"
            "  -a: false and true = false\n"
            "    !: not true = false\n"
            "      ( ... ): true\n"
            "        -o: true or true = true\n"
            "          [1] true\n"
            "          !: not false = true\n"
            "            ( ... ): false\n"
            "              -a: false and true = false\n"
            "                [2] false\n"
            "                [3] true\n"
            "    ( ... ): true\n"
            "      [4] true\n"
            "Decided by: [1], [2]\n"
            "Result: false, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// Pins how operands are turned into values and shown. Integers have no upper bound here: the 30
// digits of 123456789012345678901234567890 do not fit 64 bits, yet the length 3 compares as less.
// Words are read as decimal, so 010 is 10 and not equal to 8, and the text names what was dropped:
// " +007 " becomes 7 after its blanks, its sign and its zeros go. "-l" gives a length beside the
// integer operators only; beside = and != the words themselves are compared.
TEST(ExplainWords, IntegersAndStrings) {
  // None of the rows here looks at a file; the directory is just the place where expect_explained
  // starts the runs.
  temp_dir dir;
  // The word with control bytes is built from several adjacent literals for a reason: a
  // hexadecimal escape takes in every hex digit that follows, so "\x09b" in one literal would be
  // the single byte 0x9b and not a tab and a "b". Lengths count bytes, not characters: a, tab, b,
  // 0x01, 0x7f, 0xc3 and 0xa9 make 7, and the right word is the first 3 of them. The output shows
  // such bytes as escapes in quotes, while plain letters need none.
  for (const auto& c : std::vector<explain_case>{
           {{"-l", "abc", "-lt", "123456789012345678901234567890"},
            0,
            "",
            "Words: -l abc -lt 123456789012345678901234567890\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "  Structure:\n"
            "    [1] -l abc -lt 123456789012345678901234567890\n"
            "Primaries:\n"
            "  [1] -l abc -lt 123456789012345678901234567890: true, 3 is less than "
            "123456789012345678901234567890.\n"
            "    Left: 3, the length of abc.\n"
            "    Right: 123456789012345678901234567890, from the word 123456789012345678901234567890.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"-99999999999999999999999", "-le", " +007 "},
            0,
            "",
            "Words: -99999999999999999999999 -le \" +007 \"\n"
            "Read:\n"
            "  Three words with the binary operator -le in the middle: that comparison, whatever the other "
            "two are.\n"
            "  Structure:\n"
            "    [1] -99999999999999999999999 -le \" +007 \"\n"
            "Primaries:\n"
            "  [1] -99999999999999999999999 -le \" +007 \": true, -99999999999999999999999 is less than 7.\n"
            "    Left: -99999999999999999999999, from the word -99999999999999999999999.\n"
            "    Right: 7, from the word \" +007 \", read as decimal (not octal): the blanks around it "
            "ignored, the sign + dropped, its leading zeros dropped.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"-l", "", "-eq", "-0"},
            0,
            "",
            "Words: -l \"\" -eq -0\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "  Structure:\n"
            "    [1] -l \"\" -eq -0\n"
            "Primaries:\n"
            "  [1] -l \"\" -eq -0: true, 0 is equal to 0.\n"
            "    Left: 0, the length of \"\".\n"
            "    Right: 0, from the word -0: the sign of zero dropped.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"a\x09"
             "b\x01"
             "\x7f"
             "\xc3"
             "\xa9"
             "",
             "=",
             "a\x09"
             "b"},
            1,
            "",
            "Words: \"a\\tb\\x01\\x7f\\xc3\\xa9\" = \"a\\tb\"\n"
            "Read:\n"
            "  Three words with the binary operator = in the middle: that comparison, whatever the other two "
            "are.\n"
            "  Structure:\n"
            "    [1] \"a\\tb\\x01\\x7f\\xc3\\xa9\" = \"a\\tb\"\n"
            "Primaries:\n"
            "  [1] \"a\\tb\\x01\\x7f\\xc3\\xa9\" = \"a\\tb\": false, the strings differ: the right one is "
            "the first 3 bytes of the left one.\n"
            "    Left: \"a\\tb\\x01\\x7f\\xc3\\xa9\", 7 bytes.\n"
            "    Right: \"a\\tb\", 3 bytes.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"x y", "!=", "\"\\"},
            0,
            "",
            "Words: \"x y\" != \"\\\"\\\\\"\n"
            "Read:\n"
            "  Three words with the binary operator != in the middle: that comparison, whatever the other "
            "two are.\n"
            "  Structure:\n"
            "    [1] \"x y\" != \"\\\"\\\\\"\n"
            "Primaries:\n"
            "  [1] \"x y\" != \"\\\"\\\\\": true, the strings differ first at byte 1: x and \"\\\"\".\n"
            "    Left: \"x y\", 3 bytes.\n"
            "    Right: \"\\\"\\\\\", 2 bytes.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"Zz", "!=", "a\nb\rc"},
            0,
            "",
            "Words: Zz != \"a\\nb\\rc\"\n"
            "Read:\n"
            "  Three words with the binary operator != in the middle: that comparison, whatever the other "
            "two are.\n"
            "  Structure:\n"
            "    [1] Zz != \"a\\nb\\rc\"\n"
            "Primaries:\n"
            "  [1] Zz != \"a\\nb\\rc\": true, the strings differ first at byte 1: Z and a.\n"
            "    Left: Zz, 2 bytes.\n"
            "    Right: \"a\\nb\\rc\", 5 bytes.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"[", "010", "-eq", "8", "]"},
            1,
            "",
            "Words: [ 010 -eq 8 ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Three words with the binary operator -eq in the middle: that comparison, whatever the other "
            "two are.\n"
            "  Structure:\n"
            "    [1] 010 -eq 8\n"
            "Primaries:\n"
            "  [1] 010 -eq 8: false, 10 is not equal to 8.\n"
            "    Left: 10, from the word 010, read as decimal (not octal): its leading zero dropped.\n"
            "    Right: 8, from the word 8.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"+5", "-ge", "5"},
            0,
            "",
            "Words: +5 -ge 5\n"
            "Read:\n"
            "  Three words with the binary operator -ge in the middle: that comparison, whatever the other "
            "two are.\n"
            "  Structure:\n"
            "    [1] +5 -ge 5\n"
            "Primaries:\n"
            "  [1] +5 -ge 5: true, 5 is equal to 5.\n"
            "    Left: 5, from the word +5: the sign + dropped.\n"
            "    Right: 5, from the word 5.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           // Zeros are zero in any base: no word on octal for them.
           {{"000", "-eq", "-00"},
            0,
            "",
            "Words: 000 -eq -00\n"
            "Read:\n"
            "  Three words with the binary operator -eq in the middle: that comparison, whatever the other "
            "two are.\n"
            "  Structure:\n"
            "    [1] 000 -eq -00\n"
            "Primaries:\n"
            "  [1] 000 -eq -00: true, 0 is equal to 0.\n"
            "    Left: 0, from the word 000: its leading zeros dropped.\n"
            "    Right: 0, from the word -00: the sign of zero dropped, its leading zero dropped.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           // One byte in common; capital letters need no quotes.
           {{"A", "=", "AB"},
            1,
            "",
            "Words: A = AB\n"
            "Read:\n"
            "  Three words with the binary operator = in the middle: that comparison, whatever the other two "
            "are.\n"
            "  Structure:\n"
            "    [1] A = AB\n"
            "Primaries:\n"
            "  [1] A = AB: false, the strings differ: the left one is the first byte of the right one.\n"
            "    Left: A, 1 byte.\n"
            "    Right: AB, 2 bytes.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           // A "-l" beside = or != makes no length: the words are compared.
           {{"-l", "a", "=", "-l", "b"},
            1,
            "",
            "Words: -l a = -l b\n"
            "Read:\n"
            "  5 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    [1] -l a = -l b\n"
            "Primaries:\n"
            "  [1] -l a = -l b: false, the strings differ first at byte 1: a and b.\n"
            "    Neither -l makes a length here: = compares the words a and b as strings; lengths are "
            "compared with -eq.\n"
            "    Left: a, 1 byte.\n"
            "    Right: b, 1 byte.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"-l", "abc", "=", "abc"},
            0,
            "",
            "Words: -l abc = abc\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "  Structure:\n"
            "    [1] -l abc = abc\n"
            "Primaries:\n"
            "  [1] -l abc = abc: true, the strings are equal.\n"
            "    The -l on the left makes no length here: = compares the words abc and abc as strings; "
            "lengths are compared with -eq.\n"
            "    Left: abc, 3 bytes.\n"
            "    Right: abc, 3 bytes.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"abc", "!=", "-l", "abc"},
            1,
            "",
            "Words: abc != -l abc\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "  Structure:\n"
            "    [1] abc != -l abc\n"
            "Primaries:\n"
            "  [1] abc != -l abc: false, the strings are equal.\n"
            "    The -l on the right makes no length here: != compares the words abc and abc as strings; "
            "lengths are compared with -ne.\n"
            "    Left: abc, 3 bytes.\n"
            "    Right: abc, 3 bytes.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// One malformed expression for each diagnostic, marked where it was found.
TEST(ExplainWords, Diagnostics) {
  // The mark stands under the first byte of the word where the error was found, counted in the
  // line as printed: two blanks of margin, and the "[" where there is one. In [ x y ] the word x
  // begins in column 4, so the caret has four blanks before it. Where the words ended too early
  // there is no word to point at: after ( ( x ) the caret stands one blank behind the last word,
  // where the next would begin, with "the words end here" beside it.
  temp_dir dir;
  // The first two rows are no errors: "-f" or "!" as the sole word is just a word that is not
  // empty. They stand beside the malformed rows to show that more words make the difference. A
  // malformed list has no structure, combination or deciding line, but the primaries read before
  // the error are listed: ( x y shows that x was true before the missing ")" was met. The one that
  // was being read when the error came is marked as not finished.
  for (const auto& c : std::vector<explain_case>{
           {{"-f"},
            0,
            "",
            "Words: -f\n"
            "Read:\n"
            "  One word: true when it is not empty.\n"
            "  Structure:\n"
            "    [1] -f\n"
            "Primaries:\n"
            "  [1] -f: true, a word that is not empty.\n"
            "    The word -f is a primary of one word here, not the unary test -f.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"!"},
            0,
            "",
            "Words: !\n"
            "Read:\n"
            "  One word: true when it is not empty.\n"
            "  Structure:\n"
            "    [1] !\n"
            "Primaries:\n"
            "  [1] !: true, a word that is not empty.\n"
            "    The word ! is a primary of one word here, not the negation \"!\".\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"(", "x", "y"},
            1,
            "cond: ')' expected, found y\n"
            "",
            "Words: ( x y\n"
            "Read:\n"
            "  Three words, the first beginning with \"(\": the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "Malformed: cond: ')' expected, found y\n"
            "  ( x y\n"
            "      ^\n"
            "  Expected there: \")\", to close the group.\n"
            "Result: malformed, exit status 1.\n"},
           {{"-y", "x"},
            1,
            "cond: -y: unary operator expected\n"
            "",
            "Words: -y x\n"
            "Read:\n"
            "  Two words, the first \"-\" and one more byte: a unary primary, but -y names none.\n"
            "Primaries:\n"
            "  [1] -y: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: -y: unary operator expected\n"
            "  -y x\n"
            "  ^\n"
            "  Expected there: a unary operator: \"-\" and one of the letters abcdefgkLhprsStuwxOGnz.\n"
            "Result: malformed, exit status 1.\n"},
           {{"a", "b"},
            1,
            "cond: argument expected\n"
            "",
            "Words: a b\n"
            "Read:\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  a b\n"
            "  ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "Result: malformed, exit status 1.\n"},
           {{"a", "b", "c"},
            1,
            "cond: b: binary operator expected\n"
            "",
            "Words: a b c\n"
            "Read:\n"
            "  Three words with no binary operator, \"-a\" or \"-o\" in the middle: the rule of three words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: b: binary operator expected\n"
            "  a b c\n"
            "    ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its right operand behind it.\n"
            "Result: malformed, exit status 1.\n"},
           {{"-l", "x", "-gt", "x", "-a", "x"},
            1,
            "cond: integer expression expected after -gt\n"
            "",
            "Words: -l x -gt x -a x\n"
            "Read:\n"
            "  6 words, more than four: the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] -l x -gt x: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: integer expression expected after -gt\n"
            "  -l x -gt x -a x\n"
            "           ^\n"
            "  Expected there: an integer: an optional sign and decimal digits, blanks around them allowed.\n"
            "Result: malformed, exit status 1.\n"},
           {{"x", "-lt", "1"},
            1,
            "cond: integer expression expected before -lt\n"
            "",
            "Words: x -lt 1\n"
            "Read:\n"
            "  Three words with the binary operator -lt in the middle: that comparison, whatever the other "
            "two are.\n"
            "Primaries:\n"
            "  [1] x -lt 1: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: integer expression expected before -lt\n"
            "  x -lt 1\n"
            "  ^\n"
            "  Expected there: an integer: an optional sign and decimal digits, blanks around them allowed.\n"
            "Result: malformed, exit status 1.\n"},
           {{"1", "-lt", "x"},
            1,
            "cond: integer expression expected after -lt\n"
            "",
            "Words: 1 -lt x\n"
            "Read:\n"
            "  Three words with the binary operator -lt in the middle: that comparison, whatever the other "
            "two are.\n"
            "Primaries:\n"
            "  [1] 1 -lt x: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: integer expression expected after -lt\n"
            "  1 -lt x\n"
            "        ^\n"
            "  Expected there: an integer: an optional sign and decimal digits, blanks around them allowed.\n"
            "Result: malformed, exit status 1.\n"},
           {{"-l", "x", "-nt", "y"},
            1,
            "cond: -nt does not accept -l\n"
            "",
            "Words: -l x -nt y\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] -l x -nt y: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: -nt does not accept -l\n"
            "  -l x -nt y\n"
            "  ^\n"
            "  Expected there: a file name: -nt, -ot and -ef take no \"-l\".\n"
            "Result: malformed, exit status 1.\n"},
           {{"[", "x", "y"},
            1,
            "[: missing `]'\n"
            "",
            "Words: [ x y\n"
            "Read:\n"
            "  No rule took the words: the diagnostic below came first.\n"
            "Malformed: [: missing `]'\n"
            "  [ x y\n"
            "      ^\n"
            "  Expected there: \"]\" as the last word.\n"
            "Result: malformed, exit status 1.\n"},
           {{"x", "y", "z", "w", "v"},
            1,
            "cond: too many arguments\n"
            "",
            "Words: x y z w v\n"
            "Read:\n"
            "  5 words, more than four: the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "Malformed: cond: too many arguments\n"
            "  x y z w v\n"
            "    ^\n"
            "  Expected there: the end of the words: the expression was complete before this word.\n"
            "Result: malformed, exit status 1.\n"},
           {{"[", "(", "x", "]"},
            1,
            "[: argument expected\n"
            "",
            "Words: [ ( x ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: [: argument expected\n"
            "  [ ( x ]\n"
            "    ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "Result: malformed, exit status 1.\n"},
           {{"(", "x"},
            1,
            "cond: argument expected\n"
            "",
            "Words: ( x\n"
            "Read:\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  ( x\n"
            "  ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "Result: malformed, exit status 1.\n"},
           {{"-l", "x", "=", "y", "-o", "-l", "a", "b", "c"},
            1,
            "cond: -l: unary operator expected\n"
            "",
            "Words: -l x = y -o -l a b c\n"
            "Read:\n"
            "  9 words, more than four: the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] -l x = y: false, the strings differ first at byte 1: x and y.\n"
            "    The -l on the left makes no length here: = compares the words x and y as strings; lengths "
            "are compared with -eq.\n"
            "    Left: x, 1 byte.\n"
            "    Right: y, 1 byte.\n"
            "  [2] -l: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: -l: unary operator expected\n"
            "  -l x = y -o -l a b c\n"
            "              ^\n"
            "  Expected there: a unary operator: \"-\" and one of the letters abcdefgkLhprsStuwxOGnz.\n"
            "Result: malformed, exit status 1.\n"},
           {{"(", "(", "x", ")"},
            1,
            "cond: argument expected\n",
            "Words: ( ( x )\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "Malformed: cond: argument expected\n"
            "  ( ( x )\n"
            "          ^ the words end here\n"
            "  Expected there: \")\", to close the group.\n"
            "Result: malformed, exit status 1.\n"},
           {{"f", "-nt", "-l", "g"},
            1,
            "cond: -nt does not accept -l\n",
            "Words: f -nt -l g\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] f -nt -l g: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: -nt does not accept -l\n"
            "  f -nt -l g\n"
            "        ^\n"
            "  Expected there: a file name: -nt, -ot and -ef take no \"-l\".\n"
            "Result: malformed, exit status 1.\n"},
           {{"-l", "=", "x", "-a", "y"},
            1,
            "cond: x: binary operator expected\n",
            "Words: -l = x -a y\n"
            "Read:\n"
            "  5 words, more than four: the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] -l: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: x: binary operator expected\n"
            "  -l = x -a y\n"
            "       ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its right operand behind it.\n"
            "Result: malformed, exit status 1.\n"},
           {{"x", "-a", "-f"},
            1,
            "cond: argument expected\n",
            "Words: x -a -f\n"
            "Read:\n"
            "  Three words with -a in the middle: the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] x: true, a word that is not empty.\n"
            "  [2] -f: not finished: the diagnostic below ended the run.\n"
            "Malformed: cond: argument expected\n"
            "  x -a -f\n"
            "          ^ the words end here\n"
            "  Expected there: the operand of the unary operator; the words ended before it.\n"
            "Result: malformed, exit status 1.\n"},
           {{"[", "!", "!=", "!", "]"},
            1,
            "[: argument expected\n",
            "Words: [ ! != ! ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: [: argument expected\n"
            "  [ ! != ! ]\n"
            "      ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: three words that begin with \"!\" are read as \"!\" before a test of two words, "
            "not as a comparison of the string \"!\"; to compare strings that may be \"!\", put a letter "
            "before both: [ \"x$a\" != \"x$b\" ].\n"
            "Result: malformed, exit status 1.\n"},
           {{"[", "a", "==", "b", "]"},
            1,
            "[: ==: binary operator expected\n",
            "Words: [ a == b ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Three words with no binary operator, \"-a\" or \"-o\" in the middle: the rule of three words "
            "has "
            "no reading for them and reports the error below.\n"
            "Malformed: [: ==: binary operator expected\n"
            "  [ a == b ]\n"
            "      ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its right operand behind it.\n"
            "  Hint: strings are compared with =, not ==: write = here.\n"
            "Result: malformed, exit status 1.\n"},
           {{"a", "==", "b", "-a", "c"},
            1,
            "cond: too many arguments\n",
            "Words: a == b -a c\n"
            "Read:\n"
            "  5 words, more than four: the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] a: true, a word that is not empty.\n"
            "Malformed: cond: too many arguments\n"
            "  a == b -a c\n"
            "    ^\n"
            "  Expected there: the end of the words: the expression was complete before this word.\n"
            "  Hint: strings are compared with =, not ==: write = here.\n"
            "Result: malformed, exit status 1.\n"},
           // "!" before an integer comparison: no word can take its place, and the
           // hint says so.
           {{"!", "-eq", "x"},
            1,
            "cond: argument expected\n",
            "Words: ! -eq x\n"
            "Read:\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  ! -eq x\n"
            "    ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: three words that begin with \"!\" are read as \"!\" before a test of two words, not as "
            "a "
            "comparison of \"!\"; but -eq compares integers, and \"!\" is none: put an integer before -eq.\n"
            "Result: malformed, exit status 1.\n"},
           // ... before a file comparison: the file by another name.
           {{"[", "!", "-nt", "x", "]"},
            1,
            "[: argument expected\n",
            "Words: [ ! -nt x ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has no reading for them and reports the error below.\n"
            "Malformed: [: argument expected\n"
            "  [ ! -nt x ]\n"
            "      ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: three words that begin with \"!\" are read as \"!\" before a test of two words, not as "
            "a "
            "comparison of the file \"!\"; a file named \"!\" is compared by another name for it: [ ./! -nt "
            "\"$b\" ].\n"
            "Result: malformed, exit status 1.\n"},
           {{"!", "-ef", "x"},
            1,
            "cond: argument expected\n",
            "Words: ! -ef x\n"
            "Read:\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  ! -ef x\n"
            "    ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: three words that begin with \"!\" are read as \"!\" before a test of two words, not as "
            "a "
            "comparison of the file \"!\"; a file named \"!\" is compared by another name for it: cond ./! "
            "-ef "
            "\"$b\".\n"
            "Result: malformed, exit status 1.\n"},
           // "==" behind "!": both hints, which together make the list whole.
           {{"!", "==", "x"},
            1,
            "cond: argument expected\n",
            "Words: ! == x\n"
            "Read:\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  ! == x\n"
            "    ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: strings are compared with =, not ==: write = here.\n"
            "  Hint: even with = there, three words that begin with \"!\" are read as \"!\" before a test of "
            "two words, not as a comparison of the string \"!\"; to compare strings that may be \"!\", put a "
            "letter before both: cond \"x$a\" = \"x$b\".\n"
            "Result: malformed, exit status 1.\n"},
           // The hint is about the last three words, named by where they start.
           {{"!", "!", "=", "x"},
            1,
            "cond: argument expected\n",
            "Words: ! ! = x\n"
            "Read:\n"
            "  Four words, the first \"!\": the negation of the other three, read as a list of three.\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  ! ! = x\n"
            "      ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: the last three words, led by the second \"!\", are read as \"!\" before a test of two "
            "words, not as a comparison of the string \"!\"; to compare strings that may be \"!\", put a "
            "letter before both: cond ! \"x$a\" = \"x$b\".\n"
            "Result: malformed, exit status 1.\n"},
           {{"!", "!", "==", "x"},
            1,
            "cond: argument expected\n",
            "Words: ! ! == x\n"
            "Read:\n"
            "  Four words, the first \"!\": the negation of the other three, read as a list of three.\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words "
            "has no reading for them and reports the error below.\n"
            "Malformed: cond: argument expected\n"
            "  ! ! == x\n"
            "      ^\n"
            "  Expected there: \"!\" or a unary operator as the first of two words.\n"
            "  Hint: strings are compared with =, not ==: write = here.\n"
            "  Hint: even with = there, the last three words, led by the second \"!\", are read as \"!\" "
            "before a test of two words, not as a comparison of the string \"!\"; to compare strings that "
            "may "
            "be \"!\", put a letter before both: cond ! \"x$a\" = \"x$b\".\n"
            "Result: malformed, exit status 1.\n"},
           // No "==" hint where "=" in its place leaves the list malformed.
           {{"-l", "==", "x"},
            1,
            "cond: ==: binary operator expected\n",
            "Words: -l == x\n"
            "Read:\n"
            "  Three words with no binary operator, \"-a\" or \"-o\" in the middle: the rule of three words "
            "has no reading for them and reports the error below.\n"
            "Malformed: cond: ==: binary operator expected\n"
            "  -l == x\n"
            "     ^\n"
            "  Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
            "its "
            "right operand behind it.\n"
            "Result: malformed, exit status 1.\n"},
           {{"a", "==", "b", "c"},
            1,
            "cond: too many arguments\n",
            "Words: a == b c\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] a: true, a word that is not empty.\n"
            "Malformed: cond: too many arguments\n"
            "  a == b c\n"
            "    ^\n"
            "  Expected there: the end of the words: the expression was complete before this word.\n"
            "Result: malformed, exit status 1.\n"},
           {{"[", "a", "=="},
            1,
            "[: missing `]'\n",
            "Words: [ a ==\n"
            "Read:\n"
            "  No rule took the words: the diagnostic below came first.\n"
            "Malformed: [: missing `]'\n"
            "  [ a ==\n"
            "      ^\n"
            "  Expected there: \"]\" as the last word.\n"
            "Result: malformed, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// A long list is shown around the mark: eight words on either side of it,
// and the rest cut off.
TEST(ExplainWords, MarkInALongList) {
  // No file is looked up for these words; the directory is only where the run starts.
  temp_dir dir;
  // 22 words, of which "f g" lack a connective between them, so the error is found at g, the 12th.
  // Eight words before it and eight behind make the window words 4 to 20: it starts with the "-a"
  // before c and ends with k. Three words are cut off on the left and two on the right, so both
  // ends need their dots. Words added or removed here move the window and the mark in the expected
  // text.
  const std::string listed = "a -a b -a c -a d -a e -a f g -a h -a i -a j -a k -a l";
  std::vector<std::string> words;
  // Splits at single blanks. end has no value when the loop starts, but the body sets it before
  // the step at = end + 1 uses it. For the last word end is the size of the text, so at goes one
  // past it and the loop stops. Two blanks in a row would yield an empty word, so the text must
  // keep to one.
  for (size_t at = 0, end; at < listed.size(); at = end + 1) {
    // Behind the last word find returns npos, the largest size_t, and the smaller of the two is
    // then the end of the text. The first word, a, has at 0 and end 1; the next, -a, has at 2 and
    // end 4.
    end = std::min(listed.find(' ', at), listed.size());
    // Takes the bytes from at up to, but not including, the blank at end.
    words.push_back(listed.substr(at, end - at));
  }
  // The "Words:" line repeats the whole list; only the line above the mark is cut. The primaries a
  // to f were each evaluated before g was met, so they are listed as [1] to [6]. In the cut line,
  // two blanks of margin and the dots with their blank take 6 columns and the eight words before g
  // take 20, which puts the caret behind 26 blanks.
  expect_explained(
      {words, 1, "cond: too many arguments\n",
       "Words: " + listed +
           "\nRead:\n"
           "  22 words, more than four: the full grammar reads them.\n"
           "Primaries:\n"
           "  [1] a: true, a word that is not empty.\n"
           "  [2] b: true, a word that is not empty.\n"
           "  [3] c: true, a word that is not empty.\n"
           "  [4] d: true, a word that is not empty.\n"
           "  [5] e: true, a word that is not empty.\n"
           "  [6] f: true, a word that is not empty.\n"
           "Malformed: cond: too many arguments\n"
           "  ... -a c -a d -a e -a f g -a h -a i -a j -a k ...\n"
           "                          ^\n"
           "  Expected there: the end of the words: the expression was complete before this word.\n"
           "Result: malformed, exit status 1.\n"},
      dir.path());
}

// Words that are also keywords or operators, where the reading took them
// otherwise: "-a" as the unary test that a file exists, "(" compared as a
// string, "=" as a primary of one word, "-o" as an operand.
TEST(ExplainWords, WordsTakenOtherwiseThanTheyLook) {
  // Must stay empty: the rows of ! -a x and -a -a look up files named x and -a and expect to find
  // neither.
  temp_dir dir;
  // The same word changes its part with its place. In x = -o -o -n -o the first "-o" is the right
  // operand of =, the second is the connective, and the third is the operand of -n: false or true
  // gives true. The number of words matters as well: ( = x is a comparison by the rule of three
  // words, whereas ( = x ) goes to the full grammar, which opens a group, takes = as a primary of
  // its own and then finds x where ")" should be.
  for (const auto& c : std::vector<explain_case>{
           {{"!", "-a", "x"},
            0,
            "",
            "Words: ! -a x\n"
            "Read:\n"
            "  Three words, the first \"!\": the negation of the other two, read as a list of two.\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  Structure:\n"
            "    ! (not)\n"
            "      [1] -a x\n"
            "Primaries:\n"
            "  [1] -a x: false, the file cannot be looked up.\n"
            "    The word -a is the unary test here, true when the file exists (as -e), not the connective "
            "\"and\".\n"
            "    x: not found: no such file.\n"
            "Combined:\n"
            "  !: not false = true\n"
            "    [1] false\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"[", "(", "=", "x", "]"},
            1,
            "",
            "Words: [ ( = x ]\n"
            "Read:\n"
            "  The bracket form: the last word \"]\" closes it and takes no part.\n"
            "  Three words with the binary operator = in the middle: that comparison, whatever the other two "
            "are.\n"
            "  Structure:\n"
            "    [1] ( = x\n"
            "Primaries:\n"
            "  [1] ( = x: false, the strings differ first at byte 1: ( and x.\n"
            "    The word ( on the left is an operand here, not the opening of a group.\n"
            "    Left: (, 1 byte.\n"
            "    Right: x, 1 byte.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"(", "=", "x", ")"},
            1,
            "cond: ')' expected, found x\n",
            "Words: ( = x )\n"
            "Read:\n"
            "  Four words, the first not \"!\": the full grammar reads them.\n"
            "Primaries:\n"
            "  [1] =: true, a word that is not empty.\n"
            "    The word = is a primary of one word here, not the comparison operator =.\n"
            "Malformed: cond: ')' expected, found x\n"
            "  ( = x )\n"
            "      ^\n"
            "  Expected there: \")\", to close the group.\n"
            "Result: malformed, exit status 1.\n"},
           {{"x", "=", "-o", "-o", "-n", "-o"},
            0,
            "",
            "Words: x = -o -o -n -o\n"
            "Read:\n"
            "  6 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      [1] x = -o\n"
            "      [2] -n -o\n"
            "Primaries:\n"
            "  [1] x = -o: false, the strings differ first at byte 1: x and -.\n"
            "    The word -o on the right is an operand here, not the connective \"or\".\n"
            "    Left: x, 1 byte.\n"
            "    Right: -o, 2 bytes.\n"
            "  [2] -n -o: true, the string is not empty.\n"
            "    The word -o is an operand here, not the connective \"or\".\n"
            "    -o (-n: true when not empty): 2 bytes.\n"
            "Combined:\n"
            "  -o: false or true = true\n"
            "    [1] false\n"
            "    [2] true\n"
            "Decided by: [2]\n"
            "Result: true, exit status 0.\n"},
           {{"=", "=", "="},
            0,
            "",
            "Words: = = =\n"
            "Read:\n"
            "  Three words with the binary operator = in the middle: that comparison, whatever the other two "
            "are.\n"
            "  Structure:\n"
            "    [1] = = =\n"
            "Primaries:\n"
            "  [1] = = =: true, the strings are equal.\n"
            "    The word = on the left is an operand here, not the comparison operator =.\n"
            "    The word = on the right is an operand here, not the comparison operator =.\n"
            "    Left: =, 1 byte.\n"
            "    Right: =, 1 byte.\n"
            "Decided by: [1]\n"
            "Result: true, exit status 0.\n"},
           {{"-a", "-a"},
            1,
            "",
            "Words: -a -a\n"
            "Read:\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  Structure:\n"
            "    [1] -a -a\n"
            "Primaries:\n"
            "  [1] -a -a: false, the file cannot be looked up.\n"
            "    The first word, -a, is the unary test here, true when the file exists (as -e), not the "
            "connective \"and\".\n"
            "    The second word, -a, is an operand here, not the connective \"and\".\n"
            "    -a: not found: no such file.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// A file that was not found shows only why, whichever primary looked it
// up: a later lookup of it, for a comparison of times too, refers to the
// first line that showed the reason.
TEST(ExplainWords, RepeatedLookupsOfMissingFiles) {
  // Holds reg and nothing else, so that "missing" is missing and the right side of each comparison
  // is a file that is there.
  temp_dir dir;
  // The right file has to exist for the case to mean something: the comparison must come out false
  // because of the left file alone, and the explanation must say that reg was not looked up
  // although a lookup would have found it. The wrapper ends the test when write_file fails, since
  // a fatal failure inside a helper returns from that helper only.
  ASSERT_NO_FATAL_FAILURE(write_file(dir / "reg", "x"));
  // The part that both rows share: the second list is the first one with another comparison added,
  // so its first two primaries must be explained in the same words. The line for [2] may refer to
  // [1] although -f shows no modification time: a file that was not found has none to show. For a
  // file that was found the rule is stricter, see RepeatedLookupsAndEqualTimes.
  const std::string head =
      "Primaries:\n"
      "  [1] -f missing: false, the file cannot be looked up.\n"
      "    missing: not found: no such file.\n"
      "  [2] missing -nt reg: false, a file cannot be looked up, and then the comparison is false.\n"
      "    missing: as for [1].\n"
      "    The right file, reg, is not looked up: the left one cannot be, and that alone makes the "
      "comparison false.\n";
  // In the second row the third primary refers to [1] as well, the line that gave the reason, and
  // not to [2], which is itself a reference. Each of the parts is false, so the false "-a" is
  // decided by all of them. The literals before head are joined into one by the compiler, and only
  // that result is added to the string.
  for (const auto& c : std::vector<explain_case>{
           {{"-f", "missing", "-a", "missing", "-nt", "reg"},
            1,
            "",
            "Words: -f missing -a missing -nt reg\n"
            "Read:\n"
            "  6 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -f missing\n"
            "      [2] missing -nt reg\n" +
                head +
                "Combined:\n"
                "  -a: false and false = false\n"
                "    [1] false\n"
                "    [2] false\n"
                "Decided by: [1], [2]\n"
                "Result: false, exit status 1.\n"},
           {{"-f", "missing", "-a", "missing", "-nt", "reg", "-a", "missing", "-ot", "reg"},
            1,
            "",
            "Words: -f missing -a missing -nt reg -a missing -ot reg\n"
            "Read:\n"
            "  10 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -f missing\n"
            "      [2] missing -nt reg\n"
            "      [3] missing -ot reg\n" +
                head +
                "  [3] missing -ot reg: false, a file cannot be looked up, and then the comparison is "
                "false.\n"
                "    missing: as for [1].\n"
                "    The right file, reg, is not looked up: the left one cannot be, and that alone makes "
                "the comparison false.\n"
                "Combined:\n"
                "  -a: false and false and false = false\n"
                "    [1] false\n"
                "    [2] false\n"
                "    [3] false\n"
                "Decided by: [1], [2], [3]\n"
                "Result: false, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// Sixteen lookups joined by "-a" make 64 events, the record's first block
// to the last one: under the sanitizers a read behind the record shows.
TEST(ExplainWords, RepeatedLookupsFillTheRecord) {
  // Empty, so that each of the lookups of "missing" fails for the same reason and the later ones
  // can refer to the first.
  temp_dir dir;
  // The words and the whole expected text are built from this count, so they follow a change of
  // it. What would be lost is the size of the record described above, which is the point of the
  // test.
  const int lookups = 16;
  std::vector<std::string> words;
  // The sections of the output list the same primaries in the same order, so one loop can build
  // them side by side; they are put together in the order of the output after it.
  std::string listed, structure, primaries, combined, decided;
  // Counts from 1 because the number is printed: primaries are named [1], [2] and so on.
  for (int i = 1; i <= lookups; ++i) {
    const std::string n = std::to_string(i);
    // The connective goes before each lookup but the first. Sixteen pairs of "-e missing" and
    // fifteen "-a" make 47 words, which is well over four, so the full grammar reads them.
    if (i > 1) words.emplace_back("-a");
    words.emplace_back("-e");
    words.emplace_back("missing");
    // The same words as printed behind "Words: ". None of them needs quotes, so they can be joined
    // with single blanks.
    listed += i > 1 ? " -a -e missing" : "-e missing";
    // Six blanks: the section's title has two, the "-a" at the top of the structure four, and its
    // parts two more. All the lookups are parts of one "-a", so they share this depth and are not
    // nested in each other.
    structure += "      [" + n + "] -e missing\n";
    primaries += "  [" + n + "] -e missing: false, the file cannot be looked up.\n";
    // The reason is given once. Each later lookup refers to [1], where the reason stands, and not
    // to the lookup just before it, so the text behind "as for" is the same from [2] to [16].
    primaries += i == 1 ? "    missing: not found: no such file.\n" : "    missing: as for [1].\n";
    // The conversion to std::string is needed: both results of the conditional are plain character
    // pointers, and a pointer cannot be added to a literal. The outcome is one chain, "false and
    // false and ... and false", since the "-a" has sixteen parts and not two.
    combined += (i > 1 ? " and " : "") + std::string("false");
    // A false "-a" is decided by its false parts, and here each part is false, so the line names
    // all of the numbers, separated by commas.
    decided += (i > 1 ? ", [" : "[") + n + "]";
  }
  // The number of words is taken from the list itself, 47 for sixteen lookups, so it cannot drift
  // from what the run is given.
  std::string want = "Words: " + listed + "\nRead:\n  " + std::to_string(words.size()) +
                     " words, more than four: the full grammar reads them.\n"
                     "  Structure:\n"
                     "    -a (and: true when every part is)\n";
  // Follows the order of the output: the structure, then the primaries, then the combination,
  // whose first line holds the chain of values and the result.
  want += structure + "Primaries:\n" + primaries + "Combined:\n  -a: " + combined + " = false\n";
  // The parts of the combination stand at four blanks, one level less than in the structure,
  // because this section has no title line of its own inside it.
  for (int i = 1; i <= lookups; ++i) want += "    [" + std::to_string(i) + "] false\n";
  // Sixteen false parts joined by "-a" are false, hence status 1 in the row below as well.
  want += "Decided by: " + decided + "\nResult: false, exit status 1.\n";
  // One row put together by hand instead of a table; nothing goes to standard error, since lookups
  // that fail are no errors of the expression.
  expect_explained({words, 1, "", want}, dir.path());
}

// The largest descriptor number there is names a descriptor (not open
// here); one more names none.
TEST(ExplainWords, DescriptorWordsAtTheBound) {
  // The words name descriptors, not files, so the directory is just a place to start in.
  temp_dir dir;
  // Descriptors are of type int, whose largest value is 2147483647. That word is still a number
  // the system can be asked about, and the answer is that it is not open. 2147483648 does not fit,
  // and the explanation gives another reason for the same false. It is an integer word all the
  // same: "-t" takes it as its operand and does not fall back on standard output, as it does
  // before a word like x.
  for (const auto& c : std::vector<explain_case>{
           {{"-t", "2147483647", "-o", "-t", "2147483648"},
            1,
            "",
            "Words: -t 2147483647 -o -t 2147483648\n"
            "Read:\n"
            "  5 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      [1] -t 2147483647\n"
            "      [2] -t 2147483648\n"
            "Primaries:\n"
            "  [1] -t 2147483647: false, descriptor 2147483647 is not open.\n"
            "  [2] -t 2147483648: false, the word names no descriptor that could be open.\n"
            "Combined:\n"
            "  -o: false or false = false\n"
            "    [1] false\n"
            "    [2] false\n"
            "Decided by: [1], [2]\n"
            "Result: false, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// Each node has one depth, counted from 1 at the top, in the structure and
// in the combination alike; beyond 30 it is named instead of indented.
TEST(ExplainWords, DepthIsTheSameInEverySection) {
  // The single primary is a plain word, so nothing in this directory is looked at.
  temp_dir dir;
  // 31 groups put the word x at depth 32. The last group and the word are therefore both beyond
  // 30, and the test sees the limit crossed by a group and by a primary. With 29 groups or fewer
  // no level would be named at all.
  const int groups = 31;
  // 31 opening words, then x, then as many closing ones: 63 words in all.
  std::vector<std::string> words(groups, "(");
  words.emplace_back("x");
  // As many closing words as opening ones; with one fewer the list would be malformed and have no
  // structure to print.
  words.insert(words.end(), groups, ")");
  // margin: the levels of indentation in front of the section's top node
  auto node_line = [](int margin, int depth, const std::string& text) {
    // Two blanks for each level, with the depth held at 30. In the structure, margin 1, depth 1
    // gives 2 * (1 + 1) = 4 blanks, and the depths 30, 31 and 32 all give 62. In the combination,
    // margin 0, the same depths give 2 and 60. The cast is there because the string's constructor
    // takes an unsigned count.
    std::string line(static_cast<size_t>(2 * (margin + std::min(depth, 30))), ' ');
    // From 31 on the indentation no longer grows, so the line names its level: the last group
    // starts with "(level 31) " and the word x with "(level 32) ". Depth 30 itself is still shown
    // by its indentation alone.
    if (depth > 30) line += "(level " + std::to_string(depth) + ") ";
    // Each node takes exactly one line, so the sections can be built by adding up what this
    // returns.
    return line + text + "\n";
  };
  // No blank behind the colon here: each word brings its own in front, which leaves none at the
  // end of the line.
  std::string want = "Words:";
  for (const auto& w : words) want += " " + w;
  // 63 words, which sends the list to the full grammar. The structure follows under its title,
  // which is indented by two blanks and is why the nodes below have a margin of 1.
  want += "\nRead:\n  " + std::to_string(words.size()) +
          " words, more than four: the full grammar reads them.\n  Structure:\n";
  // Groups have the depths 1 to 31, the outermost first, each one level below the group that holds
  // it.
  for (int depth = 1; depth <= groups; ++depth) want += node_line(1, depth, "( ... ) (a group)");
  // The word is one level below the last group: depth 32. It is the only primary, so it has the
  // number [1] however deep it stands.
  want += node_line(1, groups + 1, "[1] x") +
          "Primaries:\n"
          "  [1] x: true, a word that is not empty.\n"
          "Combined:\n";
  // The same depths as in the structure with the smaller margin. A group passes on the value of
  // what it holds, so all 31 lines say true.
  for (int depth = 1; depth <= groups; ++depth) want += node_line(0, depth, "( ... ): true");
  // The value of [1] stands at the depth that the word x has in the structure, and both lines must
  // name the same level, 32. That agreement between the two sections is what the test is about.
  want += node_line(0, groups + 1, "[1] true") +
          "Decided by: [1]\n"
          "Result: true, exit status 0.\n";
  // A word that is not empty is true, and the groups around it change nothing: status 0.
  expect_explained({words, 0, "", want}, dir.path());
}

// A file with no type bits at all, as an eventfd shows through
// /proc/self/fd, is taken for a regular file, and says so.
TEST(ExplainWords, FileOfNoType) {
  // The descriptor is marked to close on exec, so the program does not inherit it under its own
  // number, which is not known beforehand; it is handed over as descriptor 5 below.
  int counter = eventfd(0, EFD_CLOEXEC);
  // Nothing was opened in this case, so there is nothing to close before leaving.
  if (counter < 0) GTEST_SKIP() << "no eventfd here";
  struct stat record = {};
  // Looks at the file in the same way the program will, through the link in /proc/self/fd, and
  // makes sure that the type bits of its mode are really all zero. Where /proc is not there, or
  // the system reports a type for an eventfd, the test has no subject and is skipped rather than
  // failed.
  if (stat(("/proc/self/fd/" + std::to_string(counter)).c_str(), &record) != 0 ||
      (record.st_mode & S_IFMT) != 0) {
    // GTEST_SKIP returns from the test, so the descriptor has to be closed before it.
    close(counter);
    GTEST_SKIP() << "an eventfd shows no typeless file through /proc/self/fd here";
  }
  temp_dir dir;
  run_options options;
  // The child gets the eventfd as descriptor 5, and the words can then name /proc/self/fd/5
  // literally. "self" is the process that does the lookup, so the path means the program's own
  // descriptor 5 and not one of the test.
  options.extra_fds = {{5, counter}};
  // The owner and the group are those the system gave the eventfd, which depend on who runs the
  // test, so they are taken from the record above instead of being written into the text. Both
  // processes look at the same open file, so the record read here fits the one the program sees.
  const std::string ids =
      "owner uid " + std::to_string(record.st_uid) + ", group gid " + std::to_string(record.st_gid);
  // The mode 0600 and the size 0 are literal, unlike the ids. "-f" must be true although no type
  // bit says "regular file", and the line of the lookup must give the reason in brackets, or a
  // reader would see a type that contradicts the result.
  expect_explained(
      {{"-f", "/proc/self/fd/5"},
       0,
       "",
       "Words: -f /proc/self/fd/5\n"
       "Read:\n"
       "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
       "  Structure:\n"
       "    [1] -f /proc/self/fd/5\n"
       "Primaries:\n"
       "  [1] -f /proc/self/fd/5: true, a regular file.\n"
       "    /proc/self/fd/5: found: file of no type (taken for a regular file), mode 0600 (rw-------), " +
           ids +
           ", size 0 bytes.\n"
           "Decided by: [1]\n"
           "Result: true, exit status 0.\n"},
      dir.path(), options);
  // Closed after the run, since the child needs it as its descriptor 5.
  close(counter);
}

// The "Decided by:" line, for each connective with each value, nested,
// and its absence where nothing was evaluated to a result.
TEST(ExplainWords, DecidedBy) {
  temp_dir dir;
  // A smaller row than explain_case: only the one line is compared, which lets many shapes of
  // expression fit into a short table.
  struct decided_case {
    // As in explain_case, "[" may come first.
    std::vector<std::string> args;
    std::string line;  // "" when there is none
  };
  // The rule is applied again at each level down to the primaries. In "" -a a -o b -a ( "" -o c )
  // the left "-a" is false and the right one true, so the true "-o" follows the right one: both of
  // its parts count, b as [3] and the group, whose own "-o" was true through c, [5]. A negation
  // passes on what decided its operand: in ! ( a -a b ) -o "" the group was true through [1] and
  // [2], and the false "-o" at the top adds [3].
  for (const auto& c : std::vector<decided_case>{
           {{"x"}, "Decided by: [1]"},
           {{"!", ""}, "Decided by: [1]"},
           {{"a", "-a", "b"}, "Decided by: [1], [2]"},                      // a true "-a": every part
           {{"a", "-a", "", "-a", "b", "-a", ""}, "Decided by: [2], [4]"},  // a false one: its false parts
           {{"", "-o", "a", "-o", "", "-o", "b"}, "Decided by: [2], [4]"},  // a true "-o": its true parts
           {{"", "-o", ""}, "Decided by: [1], [2]"},                        // a false one: every part
           {{"(", "a", "-o", "", ")", "-a", "!", "(", "", "-a", "b", ")"}, "Decided by: [1], [3]"},
           {{"", "-a", "a", "-o", "b", "-a", "(", "", "-o", "c", ")"}, "Decided by: [3], [5]"},
           {{"!", "(", "a", "-a", "b", ")", "-o", ""}, "Decided by: [1], [2], [3]"},
           {{"[", "!", "a", "-o", "", "]"}, "Decided by: [1]"},
           {{"(", "x"}, ""},
           {{}, ""},
           {{"--help"}, ""},
       }) {
    // Names the row in a failure, as expect_explained does; that function is not used here,
    // because it compares the whole output.
    SCOPED_TRACE("cond-explain " + describe_args(c.args));
    run_options options;
    options.argv0 = "cond-explain";
    // The words of this table are read without looking up a file, so it does not matter in which
    // directory the run starts.
    run_result r = run_program(explain_binary(), c.args, options);
    // The newline in front ties the match to the start of a line. at is the place of that newline,
    // so the text of the line begins at at + 1.
    size_t at = r.out.find("\nDecided by: ");
    // Takes what lies between the newline at at and the next one. When there is no such line the
    // result is "", which is what the rows without one expect: a malformed list, an empty list and
    // the request for help.
    std::string line = at == std::string::npos ? "" : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line, c.line);
    // Pins the place of the line as well as its text: "Result: " has to begin right behind it.
    // From at on there is the newline before the line, the line itself and its own newline, which
    // makes at + line.size() + 2; for "Decided by: [1]", 15 bytes long, that is at + 17. With no
    // such line at is npos and there is no place to compare, hence the condition.
    if (!line.empty()) EXPECT_EQ(r.out.find("Result: ", at), at + line.size() + 2);  // the line before it
  }
}

// "-t" on the slave of a pseudo-terminal as descriptor 5 and on standard
// output, which is a pipe, and on a descriptor that is not open.
TEST(ExplainWords, Terminal) {
  // Has to live until the run is over, since its slave side is lent to the child below.
  pseudo_terminal tty;
  // A system may offer no pseudo-terminals, in a bare container for example; then there is no true
  // "-t" to explain and the test is skipped.
  if (!tty.ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  temp_dir dir;
  run_options options;
  // Gives the terminal the fixed number that the words name. Descriptor 7 must stay closed in the
  // child for the last primary, so nothing may be passed under that number.
  options.extra_fds = {{5, tty.slave}};
  // The three states of a descriptor in one list: 5 is open on the terminal, standard output is
  // open on no terminal, 7 is not open. The "-t" in the middle has the word "-o" behind it, which
  // is no integer, so it looks at standard output and leaves "-o" to join the parts. True and
  // false is false, and false or false is false: the first part was false through [2], the second
  // through [3], and [1] is not named because it was true.
  expect_explained(
      {{"-t", "5", "-a", "-t", "-o", "-t", "7"},
       1,
       "",
       "Words: -t 5 -a -t -o -t 7\n"
       "Read:\n"
       "  7 words, more than four: the full grammar reads them.\n"
       "  The fourth word, -t, takes the fifth as its descriptor only when that is an integer word, and the "
       "fifth, -o, is not one: the fourth examines standard output, and the fifth is read after it.\n"
       "  Structure:\n"
       "    -o (or: true when any part is)\n"
       "      -a (and: true when every part is)\n"
       "        [1] -t 5\n"
       "        [2] -t\n"
       "      [3] -t 7\n"
       "Primaries:\n"
       "  [1] -t 5: true, descriptor 5 is open on a terminal.\n"
       "  [2] -t: false, descriptor 1 (standard output: the word behind it is no integer word) is open, but "
       "not on a terminal.\n"
       "  [3] -t 7: false, descriptor 7 is not open.\n"
       "Combined:\n"
       "  -o: false or false = false\n"
       "    -a: true and false = false\n"
       "      [1] true\n"
       "      [2] false\n"
       "    [3] false\n"
       "Decided by: [2], [3]\n"
       "Result: false, exit status 1.\n"},
      dir.path(), options);
}

// The ids of these cases also stand as literal numbers in the expected texts, "Effective uid
// 12345" for example, so a value changed here has to be changed there too. They must not be 0, or
// the rule for the superuser would apply and the classes would not be seen.
constexpr unsigned user = 12345;        // the ordinary user of the access cases
// Has to differ from user: a file of this owner is then decided by the group's or the others'
// bits, not by the owner's.
constexpr unsigned other_user = 54321;  // owns the files that user does not own
// A process is in the file's group only when a case puts this number among its gids, as its real,
// its effective or a supplementary one.
constexpr unsigned file_group = 23456;  // the group of those files
// group_a is less than group_b, and AccessClasses relies on it: one case passes the groups out of
// order, and the text lists them as 11111, 22222 and 33333.
constexpr unsigned group_a = 11111;     // groups that are not the file's
constexpr unsigned group_b = 22222;

// Fixtures owned by fixed ids, in a directory every user can enter.
class ExplainFiles : public ::testing::Test {
 protected:
  // Runs before each test of the class, on a fresh directory. The order matters in places:
  // "closed" has to exist before the file in it, and modes are set after the files are made, since
  // creating a file subjects its mode to the umask. The modes, owners, groups and sizes chosen
  // here are repeated as text in the tables below.
  void SetUp() override {
    // A skip in SetUp also keeps the body of the test from running. The check comes first because
    // almost everything behind it, chown above all, would fail for an ordinary user.
    if (geteuid() != 0) GTEST_SKIP() << "fixtures owned by other users and dropping ids need root";
    // Owner 100 and group 200 are not the ids of the runs that keep root's, so -O and -G are both
    // false for it, and the two numbers cannot be mixed up in the text. "content" makes the size
    // 7, which -s needs to be more than zero.
    make("file", "content", 0640, 100, 200);
    // The counterpart of "file": size 0, owned by root, and without set-id bits. It gives -O its
    // true case, -u its false one, and -ef a second file that is not the first.
    make("empty", "", 0644, 0, 0);
    // 06755 is the set-user-ID bit 04000, the set-group-ID bit 02000 and 0755. The text shows them
    // in the places of the execute bits: rwsr-sr-x.
    make("setid", "", 06755, 0, 0);
    // Its size fills the placeholder {dir_size}, for "sticky" too, so it has to stay empty like
    // that one.
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
    // Created with a narrow mode first; the real one is set by the next step.
    ASSERT_EQ(mkdir((dir / "sticky").c_str(), 0700), 0);
    // chmod is not subject to the umask, while the mode given to mkdir is: with a umask of 022 the
    // bits for writing by group and others would be lost, and the text wants exactly 1777
    // (rwxrwxrwt).
    ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
    ASSERT_NO_FATAL_FAILURE(make_fifo(dir / "pipe"));
    // Sets the mode that the table shows, whatever mode the helper and the umask gave the pipe
    // when it was made.
    ASSERT_EQ(chmod((dir / "pipe").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(make_socket(dir / "socket"));
    // As for the pipe. The execute bits make this mode, 0755, differ from the pipe's 0644, so the
    // two lines of the table do not look alike.
    ASSERT_EQ(chmod((dir / "socket").c_str(), 0755), 0);
    // The target is relative and is resolved from the link's own directory. Its length is the size
    // of the link: -L shows 4 bytes for "file", while a primary that follows the link shows the 7
    // bytes of the file itself.
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    // Nothing here may be called "nowhere". -e then fails on the missing target, while -L, which
    // does not follow, finds the link, with the 7 bytes of its target's name as its size.
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    // A link to itself: following it comes to no end, and the system gives up with "too many
    // symbolic links". It serves as a lookup that fails although nothing is missing.
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "closed").c_str(), 0700), 0);  // only its owner, root, may search it
    // The file's own mode lets everybody read it, so when an ordinary user cannot look it up, the
    // cause can only be the directory above it. Root creates it and may enter that directory.
    make("closed/f", "", 0644, 0, 0);
    // This one and "new" are alike in mode, owner and size, so nothing but the modification time
    // differs in their lines: 1700000000 s and 100 ns here, 200 ns for "new".
    make("old", "", 0644, 0, 0);
    make("new", "", 0644, 0, 0);
    // Half a microsecond apart: only the nanoseconds tell them apart.
    if (!set_mtime(dir / "old", 1700000000, 100) || !set_mtime(dir / "new", 1700000000, 200))
      GTEST_SKIP() << "this file system does not keep nanoseconds";
    // Readable by its owner and by nobody else. It is the one fixture that the ordinary user of
    // AccessClasses owns, so the owner's bits, r--, decide there: reading is granted, writing and
    // executing are denied.
    make("mine", "x", 0400, user, file_group);
    // A single bit, in the group's class. The same words about this file are false for a process
    // outside the group and true for one inside it, which shows the class that was chosen.
    make("group-read", "x", 0040, other_user, file_group);
    // A single bit, in the class of the others; reading is granted to a user who is neither the
    // owner nor in the group.
    make("other-read", "x", 0004, other_user, file_group);
    // No bit at all: whatever is granted here is granted by the rule for the superuser and not by
    // the mode.
    make("no-bits", "x", 0000, other_user, file_group);
    // One execute bit, and that in the class of the others, which is enough for the superuser to
    // be granted execute permission. Beside "no-bits" it shows where that rule ends.
    make("exec-other", "x", 0001, other_user, file_group);
  }
  // The owner first: chown clears the set-id bits.
  void make(const std::string& name, const std::string& content, mode_t mode, unsigned owner,
            unsigned group) {
    // Creates the file as root, before it is given away; its mode at this point depends on the
    // umask and does not matter yet.
    write_file(dir / name, content);
    // Giving a file to another owner needs root, which SetUp has checked before it calls this.
    ASSERT_EQ(chown((dir / name).c_str(), owner, group), 0);
    // Last, so that the mode is exactly the one asked for: it overrides what the umask left and
    // sets the set-id bits after the change of owner. Root may do this although the file now
    // belongs to somebody else.
    ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
  }
  // GoogleTest makes a new object for each test, so each gets its own directory. A test can
  // therefore add files of its own, such as "tens" or "twin", without touching what another one
  // sees.
  temp_dir dir;
};

// A true and a false outcome for many of the unary file checks, with the facts that decide it. The
// runs keep root's ids, so effective uid and gid are 0 in the lines of -O and -G. A file looked up
// a second time refers back to the primary that showed its facts first, as -f file does after -e
// file.
TEST_F(ExplainFiles, EachFileCheck) {
  // The rows with links show both ways of looking. -L link finds the link itself, 4 bytes long,
  // and -f link in the same list finds the file behind it, 7 bytes long. In the row with
  // "dangling", -e is false and -L is true for the same name, and that [3] alone makes the "-o"
  // true. The empty name is not looked up at all, and file/x fails because "file" is no directory.
  // /dev/null is the system's own, so its mode 0666 and owner 0 are expected, not set.
  for (const auto& c : std::vector<explain_case>{
           {{"-e", "file", "-a", "-f", "file", "-a", "-s", "file", "-a", "-f", "dir"},
            1,
            "",
            "Words: -e file -a -f file -a -s file -a -f dir\n"
            "Read:\n"
            "  11 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -e file\n"
            "      [2] -f file\n"
            "      [3] -s file\n"
            "      [4] -f dir\n"
            "Primaries:\n"
            "  [1] -e file: true, the file exists.\n"
            "    file: found: regular file, mode 0640 (rw-r-----), owner uid 100, group gid 200, size 7 "
            "bytes.\n"
            "  [2] -f file: true, a regular file.\n"
            "    file: as for [1].\n"
            "  [3] -s file: true, its size is greater than zero.\n"
            "    file: as for [1].\n"
            "  [4] -f dir: false, not a regular file.\n"
            "    dir: found: directory, mode 0755 (rwxr-xr-x), owner uid 0, group gid 0, size {dir_size} "
            "bytes.\n"
            "Combined:\n"
            "  -a: true and true and true and false = false\n"
            "    [1] true\n"
            "    [2] true\n"
            "    [3] true\n"
            "    [4] false\n"
            "Decided by: [4]\n"
            "Result: false, exit status 1.\n"},
           {{"-d", "dir", "-o", "-c", "/dev/null", "-o", "-p", "pipe", "-o", "-S", "socket"},
            0,
            "",
            "Words: -d dir -o -c /dev/null -o -p pipe -o -S socket\n"
            "Read:\n"
            "  11 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      [1] -d dir\n"
            "      [2] -c /dev/null\n"
            "      [3] -p pipe\n"
            "      [4] -S socket\n"
            "Primaries:\n"
            "  [1] -d dir: true, a directory.\n"
            "    dir: found: directory, mode 0755 (rwxr-xr-x), owner uid 0, group gid 0, size {dir_size} "
            "bytes.\n"
            "  [2] -c /dev/null: true, a character device.\n"
            "    /dev/null: found: character device, mode 0666 (rw-rw-rw-), owner uid 0, group gid 0, size 0 "
            "bytes.\n"
            "  [3] -p pipe: true, a named pipe.\n"
            "    pipe: found: named pipe, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes.\n"
            "  [4] -S socket: true, a socket.\n"
            "    socket: found: socket, mode 0755 (rwxr-xr-x), owner uid 0, group gid 0, size 0 bytes.\n"
            "Combined:\n"
            "  -o: true or true or true or true = true\n"
            "    [1] true\n"
            "    [2] true\n"
            "    [3] true\n"
            "    [4] true\n"
            "Decided by: [1], [2], [3], [4]\n"
            "Result: true, exit status 0.\n"},
           {{"-L", "link", "-a", "-h", "file", "-a", "-f", "link"},
            1,
            "",
            "Words: -L link -a -h file -a -f link\n"
            "Read:\n"
            "  8 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -L link\n"
            "      [2] -h file\n"
            "      [3] -f link\n"
            "Primaries:\n"
            "  [1] -L link: true, a symbolic link.\n"
            "    link (the link itself, not followed): found: symbolic link, mode 0777 (rwxrwxrwx), owner "
            "uid 0, group gid 0, size 4 bytes.\n"
            "  [2] -h file: false, not a symbolic link.\n"
            "    file (the link itself, not followed): found: regular file, mode 0640 (rw-r-----), owner uid "
            "100, group gid 200, size 7 bytes.\n"
            "  [3] -f link: true, a regular file.\n"
            "    link: found: regular file, mode 0640 (rw-r-----), owner uid 100, group gid 200, size 7 "
            "bytes.\n"
            "Combined:\n"
            "  -a: true and false and true = false\n"
            "    [1] true\n"
            "    [2] false\n"
            "    [3] true\n"
            "Decided by: [2]\n"
            "Result: false, exit status 1.\n"},
           {{"-e", "missing", "-o", "-e", "dangling", "-o", "-L", "dangling", "-o", "-e", "", "-o", "-d",
             "file/x"},
            0,
            "",
            "Words: -e missing -o -e dangling -o -L dangling -o -e \"\" -o -d file/x\n"
            "Read:\n"
            "  14 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      [1] -e missing\n"
            "      [2] -e dangling\n"
            "      [3] -L dangling\n"
            "      [4] -e \"\"\n"
            "      [5] -d file/x\n"
            "Primaries:\n"
            "  [1] -e missing: false, the file cannot be looked up.\n"
            "    missing: not found: no such file.\n"
            "  [2] -e dangling: false, the file cannot be looked up.\n"
            "    dangling: not found: a symbolic link whose target is missing.\n"
            "  [3] -L dangling: true, a symbolic link.\n"
            "    dangling (the link itself, not followed): found: symbolic link, mode 0777 (rwxrwxrwx), "
            "owner uid 0, group gid 0, size 7 bytes.\n"
            "  [4] -e \"\": false, the file cannot be looked up.\n"
            "    The empty name names no file: no lookup is made.\n"
            "  [5] -d file/x: false, the file cannot be looked up.\n"
            "    file/x: cannot be looked up: a part of the path before the last is not a directory.\n"
            "Combined:\n"
            "  -o: false or false or true or false or false = true\n"
            "    [1] false\n"
            "    [2] false\n"
            "    [3] true\n"
            "    [4] false\n"
            "    [5] false\n"
            "Decided by: [3]\n"
            "Result: true, exit status 0.\n"},
           // A lookup that fails for another cause than a missing file.
           {{"-e", "loop"},
            1,
            "",
            "Words: -e loop\n"
            "Read:\n"
            "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
            "  Structure:\n"
            "    [1] -e loop\n"
            "Primaries:\n"
            "  [1] -e loop: false, the file cannot be looked up.\n"
            "    loop: cannot be looked up: too many symbolic links on the path.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"-u", "setid", "-a", "-g", "setid", "-a", "-k", "sticky", "-a", "-u", "empty"},
            1,
            "",
            "Words: -u setid -a -g setid -a -k sticky -a -u empty\n"
            "Read:\n"
            "  11 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -u setid\n"
            "      [2] -g setid\n"
            "      [3] -k sticky\n"
            "      [4] -u empty\n"
            "Primaries:\n"
            "  [1] -u setid: true, its set-user-ID bit is set.\n"
            "    setid: found: regular file, mode 6755 (rwsr-sr-x), owner uid 0, group gid 0, size 0 bytes.\n"
            "  [2] -g setid: true, its set-group-ID bit is set.\n"
            "    setid: as for [1].\n"
            "  [3] -k sticky: true, its sticky bit is set.\n"
            "    sticky: found: directory, mode 1777 (rwxrwxrwt), owner uid 0, group gid 0, size {dir_size} "
            "bytes.\n"
            "  [4] -u empty: false, its set-user-ID bit is not set.\n"
            "    empty: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes.\n"
            "Combined:\n"
            "  -a: true and true and true and false = false\n"
            "    [1] true\n"
            "    [2] true\n"
            "    [3] true\n"
            "    [4] false\n"
            "Decided by: [4]\n"
            "Result: false, exit status 1.\n"},
           {{"-O", "file", "-o", "-G", "file", "-o", "-O", "empty"},
            0,
            "",
            "Words: -O file -o -G file -o -O empty\n"
            "Read:\n"
            "  8 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      [1] -O file\n"
            "      [2] -G file\n"
            "      [3] -O empty\n"
            "Primaries:\n"
            "  [1] -O file: false, it is not owned by the effective uid.\n"
            "    file: found: regular file, mode 0640 (rw-r-----), owner uid 100, group gid 200, size 7 "
            "bytes.\n"
            "    Owner uid 100, effective uid 0.\n"
            "  [2] -G file: false, its group is not the effective gid.\n"
            "    file: as for [1].\n"
            "    Group gid 200, effective gid 0.\n"
            "  [3] -O empty: true, it is owned by the effective uid.\n"
            "    empty: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes.\n"
            "    Owner uid 0, effective uid 0.\n"
            "Combined:\n"
            "  -o: false or false or true = true\n"
            "    [1] false\n"
            "    [2] false\n"
            "    [3] true\n"
            "Decided by: [3]\n"
            "Result: true, exit status 0.\n"},
       })
    expect_explained(c, dir.path());
}

// Comparisons of two files, where a lookup line carries what its operator needs: the modification
// time for -nt and -ot, the device and inode for -ef. Two files that differ in nothing but
// nanoseconds make sure that the comparison does not stop at whole seconds.
TEST_F(ExplainFiles, ModificationTimesAndIdentity) {
  // The two files a nanosecond apart, as each lookup line shows them.
  const std::string new_found =
      "    new: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
      "modified 1700000000.000000200 (2023-11-14 22:13:20.000000200 UTC).\n";
  const std::string old_found =
      "    old: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
      "modified 1700000000.000000100 (2023-11-14 22:13:20.000000100 UTC).\n";
  // The sentence names the newer file first whatever the operator and the order of the words: old
  // -nt new is false, explained by "new is newer than old". The lookup lines, however, follow the
  // order of the words, left before right. Both names in file -ef link show the identity of
  // "file", because the link is followed. When the same name stands on both sides, the second line
  // says "as on the left" and not "as for [1]", since the facts are in the same primary.
  for (const auto& c : std::vector<explain_case>{
           {{"new", "-nt", "old", "-a", "old", "-ot", "new", "-a", "old", "-nt", "new"},
            1,
            "",
            "Words: new -nt old -a old -ot new -a old -nt new\n"
            "Read:\n"
            "  11 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] new -nt old\n"
            "      [2] old -ot new\n"
            "      [3] old -nt new\n"
            "Primaries:\n"
            "  [1] new -nt old: true, new is newer than old.\n" +
                new_found + old_found +
                "  [2] old -ot new: true, new is newer than old.\n"
                "    old: as for [1].\n"
                "    new: as for [1].\n"
                "  [3] old -nt new: false, new is newer than old.\n"
                "    old: as for [1].\n"
                "    new: as for [1].\n"
                "Combined:\n"
                "  -a: true and true and false = false\n"
                "    [1] true\n"
                "    [2] true\n"
                "    [3] false\n"
                "Decided by: [3]\n"
                "Result: false, exit status 1.\n"},
           {{"missing", "-nt", "old"},
            1,
            "",
            "Words: missing -nt old\n"
            "Read:\n"
            "  Three words with the binary operator -nt in the middle: that comparison, whatever the other "
            "two are.\n"
            "  Structure:\n"
            "    [1] missing -nt old\n"
            "Primaries:\n"
            "  [1] missing -nt old: false, a file cannot be looked up, and then the comparison is false.\n"
            "    missing: not found: no such file.\n"
            "    The right file, old, is not looked up: the left one cannot be, and that alone makes the "
            "comparison false.\n"
            "Decided by: [1]\n"
            "Result: false, exit status 1.\n"},
           {{"file", "-ef", "link", "-a", "file", "-ef", "empty"},
            1,
            "",
            "Words: file -ef link -a file -ef empty\n"
            "Read:\n"
            "  7 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] file -ef link\n"
            "      [2] file -ef empty\n"
            "Primaries:\n"
            "  [1] file -ef link: true, the same file: the same device and inode.\n"
            "    file: found: regular file, mode 0640 (rw-r-----), owner uid 100, group gid 200, size 7 "
            "bytes, {identity of file}.\n"
            "    link: found: regular file, mode 0640 (rw-r-----), owner uid 100, group gid 200, size 7 "
            "bytes, {identity of file}.\n"
            "  [2] file -ef empty: false, not the same file.\n"
            "    file: as for [1].\n"
            "    empty: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
            "{identity of empty}.\n"
            "Combined:\n"
            "  -a: true and false = false\n"
            "    [1] true\n"
            "    [2] false\n"
            "Decided by: [2]\n"
            "Result: false, exit status 1.\n"},
           // One file on both sides: its facts once, on the left.
           {{"old", "-nt", "old", "-o", "file", "-ef", "file"},
            0,
            "",
            "Words: old -nt old -o file -ef file\n"
            "Read:\n"
            "  7 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      [1] old -nt old\n"
            "      [2] file -ef file\n"
            "Primaries:\n"
            "  [1] old -nt old: false, the modification times are equal, to the nanosecond.\n" +
                old_found +
                "    old: as on the left.\n"
                "  [2] file -ef file: true, the same file: the same device and inode.\n"
                "    file: found: regular file, mode 0640 (rw-r-----), owner uid 100, group gid 200, size 7 "
                "bytes, {identity of file}.\n"
                "    file: as on the left.\n"
                "Combined:\n"
                "  -o: false or true = true\n"
                "    [1] false\n"
                "    [2] true\n"
                "Decided by: [2]\n"
                "Result: true, exit status 0.\n"},
       })
    expect_explained(c, dir.path());
}

// Every field of the date and the time in two digits, also where it is
// ten or more.
TEST_F(ExplainFiles, TimeOfTwoDigitFields) {
  // Added to the fixtures of SetUp for this test only; the time is set afterwards, because writing
  // the file gives it the current one.
  make("tens", "", 0644, 0, 0);
  // This second is 2010-10-10 10:10:10 UTC, so month, day, hour, minute and second are all ten:
  // digits swapped or cut in any field would show, as would a zero put in front where none
  // belongs.
  if (!set_mtime(dir / "tens", 1286705410, 0)) GTEST_SKIP() << "this file system keeps no such time";
  // "tens" is the older file, so -nt is false, and the explanation says which one is newer
  // instead. Zero nanoseconds are still written with all nine digits.
  expect_explained({{"tens", "-nt", "old"},
                    1,
                    "",
                    "Words: tens -nt old\n"
                    "Read:\n"
                    "  Three words with the binary operator -nt in the middle: that comparison, whatever the "
                    "other two are.\n"
                    "  Structure:\n"
                    "    [1] tens -nt old\n"
                    "Primaries:\n"
                    "  [1] tens -nt old: false, old is newer than tens.\n"
                    "    tens: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 "
                    "bytes, modified 1286705410.000000000 (2010-10-10 10:10:10.000000000 UTC).\n"
                    "    old: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 "
                    "bytes, modified 1700000000.000000100 (2023-11-14 22:13:20.000000100 UTC).\n"
                    "Decided by: [1]\n"
                    "Result: false, exit status 1.\n"},
                   dir.path());
}

// Before the epoch the record counts the nanoseconds forward from a whole
// second below: -2 s and 999999999 ns is -1.000000001 s.
TEST_F(ExplainFiles, TimeBeforeTheEpoch) {
  // Like the other fixtures in mode and owner, so that only its time is special.
  make("ancient", "", 0644, 0, 0);
  // The seconds are negative but the nanoseconds are not: the pair means -2 + 0.999999999. A file
  // system that cannot hold times before 1970 gives the test no subject, hence the skip.
  if (!set_mtime(dir / "ancient", -2, 999999999)) GTEST_SKIP() << "this file system keeps no such time";
  // The two forms of the time come from the same pair in different ways. As a number it is -2 +
  // 0.999999999 = -1.000000001, so both the whole seconds and the fraction differ from what the
  // record holds. As a date the record can be used as it is: two seconds before midnight is
  // 23:59:58, and the fraction stays .999999999.
  const std::string found =
      "    ancient: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
      "modified -1.000000001 (1969-12-31 23:59:58.999999999 UTC).\n";
  // -ot is true, as any time before the epoch is older than that of "old"; a time wrongly read as
  // positive or as unsigned would risk coming out as newer.
  expect_explained(
      {{"ancient", "-ot", "old"},
       0,
       "",
       "Words: ancient -ot old\n"
       "Read:\n"
       "  Three words with the binary operator -ot in the middle: that comparison, whatever the "
       "other two are.\n"
       "  Structure:\n"
       "    [1] ancient -ot old\n"
       "Primaries:\n"
       "  [1] ancient -ot old: true, old is newer than ancient.\n" +
           found +
           "    old: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 "
           "bytes, modified 1700000000.000000100 (2023-11-14 22:13:20.000000100 UTC).\n"
           "Decided by: [1]\n"
           "Result: true, exit status 0.\n"},
      dir.path());
}

// A file looked up again with the same result refers to the first line
// that showed what it needs: not to one without the modification time for
// -ot, and not across a lookup of the link itself.
TEST_F(ExplainFiles, RepeatedLookupsAndEqualTimes) {
  // Made equal to "old" in everything the lookup line shows except the name.
  make("twin", "", 0644, 0, 0);
  // An assertion and not a skip: SetUp has already set this same time on "old" and has skipped the
  // test where nanoseconds are not kept, so a failure here is a real one.
  ASSERT_TRUE(set_mtime(dir / "twin", 1700000000, 100));
  // The order of the primaries decides what can be referred to. After old -nt twin the line of [1]
  // has all that -f old needs, so [2] refers to it. After -f old the first line lacks the time, so
  // old -ot new shows the file in full again; -s old, which needs no time, then goes back to [1],
  // the first line that is enough. In the third row -h link cannot refer to -f link, since one
  // looks at the link and the other at its target, but -L link can refer to -h link.
  for (const auto& c : std::vector<explain_case>{
           {{"old", "-nt", "twin", "-o", "-f", "old", "-o", "-e", "missing", "-o", "-e", "missing"},
            0,
            "",
            "Words: old -nt twin -o -f old -o -e missing -o -e missing\n"
            "Read:\n"
            "  12 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -o (or: true when any part is)\n"
            "      [1] old -nt twin\n"
            "      [2] -f old\n"
            "      [3] -e missing\n"
            "      [4] -e missing\n"
            "Primaries:\n"
            "  [1] old -nt twin: false, the modification times are equal, to the nanosecond.\n"
            "    old: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
            "modified 1700000000.000000100 (2023-11-14 22:13:20.000000100 UTC).\n"
            "    twin: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
            "modified 1700000000.000000100 (2023-11-14 22:13:20.000000100 UTC).\n"
            "  [2] -f old: true, a regular file.\n"
            "    old: as for [1].\n"
            "  [3] -e missing: false, the file cannot be looked up.\n"
            "    missing: not found: no such file.\n"
            "  [4] -e missing: false, the file cannot be looked up.\n"
            "    missing: as for [3].\n"
            "Combined:\n"
            "  -o: false or true or false or false = true\n"
            "    [1] false\n"
            "    [2] true\n"
            "    [3] false\n"
            "    [4] false\n"
            "Decided by: [2]\n"
            "Result: true, exit status 0.\n"},
           {{"-f", "old", "-a", "old", "-ot", "new", "-a", "-s", "old"},
            1,
            "",
            "Words: -f old -a old -ot new -a -s old\n"
            "Read:\n"
            "  9 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -f old\n"
            "      [2] old -ot new\n"
            "      [3] -s old\n"
            "Primaries:\n"
            "  [1] -f old: true, a regular file.\n"
            "    old: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes.\n"
            "  [2] old -ot new: true, new is newer than old.\n"
            "    old: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
            "modified 1700000000.000000100 (2023-11-14 22:13:20.000000100 UTC).\n"
            "    new: found: regular file, mode 0644 (rw-r--r--), owner uid 0, group gid 0, size 0 bytes, "
            "modified 1700000000.000000200 (2023-11-14 22:13:20.000000200 UTC).\n"
            "  [3] -s old: false, its size is zero.\n"
            "    old: as for [1].\n"
            "Combined:\n"
            "  -a: true and true and false = false\n"
            "    [1] true\n"
            "    [2] true\n"
            "    [3] false\n"
            "Decided by: [3]\n"
            "Result: false, exit status 1.\n"},
           {{"-f", "link", "-a", "-h", "link", "-a", "-L", "link"},
            0,
            "",
            "Words: -f link -a -h link -a -L link\n"
            "Read:\n"
            "  8 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -f link\n"
            "      [2] -h link\n"
            "      [3] -L link\n"
            "Primaries:\n"
            "  [1] -f link: true, a regular file.\n"
            "    link: found: regular file, mode 0640 (rw-r-----), owner uid 100, group gid 200, size 7 "
            "bytes.\n"
            "  [2] -h link: true, a symbolic link.\n"
            "    link (the link itself, not followed): found: symbolic link, mode 0777 (rwxrwxrwx), owner "
            "uid 0, group gid 0, size 4 bytes.\n"
            "  [3] -L link: true, a symbolic link.\n"
            "    link (the link itself, not followed): as for [2].\n"
            "Combined:\n"
            "  -a: true and true and true = true\n"
            "    [1] true\n"
            "    [2] true\n"
            "    [3] true\n"
            "Decided by: [1], [2], [3]\n"
            "Result: true, exit status 0.\n"},
       })
    expect_explained(c, dir.path());
}

// The runs keep the effective uid 0 of the test. Reading and writing are then granted whatever the
// mode says, but executing needs at least one execute bit somewhere in it. That is why exec-other,
// with a bit that only concerns the others, is granted while no-bits is denied.
TEST_F(ExplainFiles, Superuser) {
  // The reason is given again for each primary even where the file's facts are only referred to,
  // because it depends on the permission asked for: -r and -w of no-bits share [1]'s facts, yet
  // each has its own line on the superuser. The text of [4] fits a process with real and effective
  // gid 0 and no supplementary group; under other groups that sentence would read differently.
  for (const auto& c : std::vector<explain_case>{
           {{"-r", "no-bits", "-a", "-w", "no-bits", "-a", "-x", "exec-other", "-a", "-x", "no-bits"},
            1,
            "",
            "Words: -r no-bits -a -w no-bits -a -x exec-other -a -x no-bits\n"
            "Read:\n"
            "  11 words, more than four: the full grammar reads them.\n"
            "  Structure:\n"
            "    -a (and: true when every part is)\n"
            "      [1] -r no-bits\n"
            "      [2] -w no-bits\n"
            "      [3] -x exec-other\n"
            "      [4] -x no-bits\n"
            "Primaries:\n"
            "  [1] -r no-bits: true, read permission is granted.\n"
            "    no-bits: found: regular file, mode 0000 (---------), owner uid 54321, group gid 23456, size "
            "1 byte.\n"
            "    Effective uid 0, the superuser: granted whatever the mode.\n"
            "  [2] -w no-bits: true, write permission is granted.\n"
            "    no-bits: as for [1].\n"
            "    Effective uid 0, the superuser: granted whatever the mode.\n"
            "  [3] -x exec-other: true, execute permission is granted.\n"
            "    exec-other: found: regular file, mode 0001 (--------x), owner uid 54321, group gid 23456, "
            "size 1 byte.\n"
            "    Effective uid 0, the superuser: execute is granted, since the mode has an execute bit.\n"
            "  [4] -x no-bits: false, execute permission is denied.\n"
            "    no-bits: as for [1].\n"
            "    Effective uid 0, the superuser, may execute a file only when the owner, the group or the "
            "others have an execute bit, and none has one here: execute is denied, whichever class of bits "
            "applies:\n"
            "    Effective uid 0 is not the owner (uid 54321); the file's group gid 23456 is neither the "
            "real gid 0 nor the effective gid 0, and the process has no supplementary group: the others' "
            "bits decide: ---, so execute is denied.\n"
            "Combined:\n"
            "  -a: true and true and true and false = false\n"
            "    [1] true\n"
            "    [2] true\n"
            "    [3] true\n"
            "    [4] false\n"
            "Decided by: [4]\n"
            "Result: false, exit status 1.\n"},
       })
    expect_explained(c, dir.path());
}

// Options for a run as the ordinary user. The real and the effective gid are separate so that a
// case can put the file's group into just one of them; the uid is the same in both places, since
// no case here tells them apart.
run_options as_user(unsigned real_gid, unsigned effective_gid, std::vector<unsigned> groups) {
  run_options options;
  // The order of the values is uid, uid, real gid, effective gid, supplementary groups. The two
  // gids have the same type, so swapping them would compile and make the cases for the real and
  // the effective group test each other's text. groups is this function's own copy and can be
  // moved from.
  options.ids = run_ids{user, user, real_gid, effective_gid, std::move(groups)};
  return options;
}

// Each class under dropped ids: the owner, the group by each way a process
// can be in it (a supplementary group among others, the effective gid, the
// real gid), and the others.
TEST_F(ExplainFiles, AccessClasses) {
  // The program under test may lie in a directory that the ordinary user cannot enter, so the runs
  // use a copy in a place of its own under /tmp. The directory is static and so outlives each run
  // that starts the copy from it.
  static const temp_dir program_dir("/tmp");
  // The path of the copy replaces the default program in the calls of expect_explained below; the
  // expected texts do not notice, since the program's name is fixed there.
  const std::string program = copy_for_any_user(explain_binary(), program_dir);
  // In no group of the fixtures: the owner's bits decide for "mine", and the others' bits for the
  // files of other_user.
  const run_options user_only = as_user(group_a, group_a, {});
  // The file's group comes second in the list, behind one that does not match, so a search that
  // looked at the first supplementary group alone would miss it.
  const run_options by_supplementary = as_user(group_a, group_a, {group_b, file_group});
  // The file's group is the effective gid and nothing else, so the membership can be explained in
  // one way only.
  const run_options by_effective_gid = as_user(group_a, file_group, {});
  // The file's group is the real gid alone. The expected text counts that as membership too: the
  // group's bits decide and reading is granted although neither the effective gid nor a
  // supplementary group matches.
  const run_options by_real_gid = as_user(file_group, group_a, {});
  // An expected explanation together with the ids it is true for: the same words about the same
  // file get different answers under different groups.
  struct access_case {
    // Complete run options, of which as_user has set the ids; expect_explained adds the name and
    // the directory to its own copy.
    run_options ids;
    explain_case c;
  };
  // One class of bits decides each answer, and the text shows how it was found. -r group-read
  // under user_only is denied: the uid is not the owner's, gid 23456 is none of the process's
  // groups, so the others' bits, ---, apply although the group has r--. The loop behind this table
  // asks the same about that file from inside the group and gets true. The groups are passed as
  // 22222, 11111, 33333 in one case and expected in rising order, and 11111 is named there as a
  // supplementary group although it is the real and effective gid too.
  for (const auto& a : std::vector<access_case>{
           {user_only,
            {{"-r", "mine", "-o", "-w", "mine"},
             0,
             "",
             "Words: -r mine -o -w mine\n"
             "Read:\n"
             "  5 words, more than four: the full grammar reads them.\n"
             "  Structure:\n"
             "    -o (or: true when any part is)\n"
             "      [1] -r mine\n"
             "      [2] -w mine\n"
             "Primaries:\n"
             "  [1] -r mine: true, read permission is granted.\n"
             "    mine: found: regular file, mode 0400 (r--------), owner uid 12345, group gid 23456, size 1 "
             "byte.\n"
             "    Effective uid 12345 owns the file: the owner's bits decide: r--, so read is granted.\n"
             "  [2] -w mine: false, write permission is denied.\n"
             "    mine: as for [1].\n"
             "    Effective uid 12345 owns the file: the owner's bits decide: r--, so write is denied.\n"
             "Combined:\n"
             "  -o: true or false = true\n"
             "    [1] true\n"
             "    [2] false\n"
             "Decided by: [1]\n"
             "Result: true, exit status 0.\n"
             ""}},
           {user_only,
            {{"-r", "other-read", "-a", "-w", "other-read"},
             1,
             "",
             "Words: -r other-read -a -w other-read\n"
             "Read:\n"
             "  5 words, more than four: the full grammar reads them.\n"
             "  Structure:\n"
             "    -a (and: true when every part is)\n"
             "      [1] -r other-read\n"
             "      [2] -w other-read\n"
             "Primaries:\n"
             "  [1] -r other-read: true, read permission is granted.\n"
             "    other-read: found: regular file, mode 0004 (------r--), owner uid 54321, group gid 23456, "
             "size 1 byte.\n"
             "    Effective uid 12345 is not the owner (uid 54321); the file's group gid 23456 is neither "
             "the real gid 11111 nor the effective gid 11111, and the process has no supplementary group: "
             "the others' bits decide: r--, so read is granted.\n"
             "  [2] -w other-read: false, write permission is denied.\n"
             "    other-read: as for [1].\n"
             "    Effective uid 12345 is not the owner (uid 54321); the file's group gid 23456 is neither "
             "the real gid 11111 nor the effective gid 11111, and the process has no supplementary group: "
             "the others' bits decide: r--, so write is denied.\n"
             "Combined:\n"
             "  -a: true and false = false\n"
             "    [1] true\n"
             "    [2] false\n"
             "Decided by: [2]\n"
             "Result: false, exit status 1.\n"
             ""}},
           {user_only,
            {{"-r", "group-read"},
             1,
             "",
             "Words: -r group-read\n"
             "Read:\n"
             "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
             "  Structure:\n"
             "    [1] -r group-read\n"
             "Primaries:\n"
             "  [1] -r group-read: false, read permission is denied.\n"
             "    group-read: found: regular file, mode 0040 (---r-----), owner uid 54321, group gid 23456, "
             "size 1 byte.\n"
             "    Effective uid 12345 is not the owner (uid 54321); the file's group gid 23456 is neither "
             "the real gid 11111 nor the effective gid 11111, and the process has no supplementary group: "
             "the others' bits decide: ---, so read is denied.\n"
             "Decided by: [1]\n"
             "Result: false, exit status 1.\n"
             ""}},
           // The others' bits after every group of the process was compared
           // (the system keeps the list sorted).
           {as_user(group_a, group_a, {group_b}),
            {{"-r", "group-read"},
             1,
             "",
             "Words: -r group-read\n"
             "Read:\n"
             "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
             "  Structure:\n"
             "    [1] -r group-read\n"
             "Primaries:\n"
             "  [1] -r group-read: false, read permission is denied.\n"
             "    group-read: found: regular file, mode 0040 (---r-----), owner uid 54321, group gid 23456, "
             "size 1 byte.\n"
             "    Effective uid 12345 is not the owner (uid 54321); the file's group gid 23456 is neither "
             "the real gid 11111, the effective gid 11111, nor its supplementary group 22222: the others' "
             "bits decide: ---, so read is denied.\n"
             "Decided by: [1]\n"
             "Result: false, exit status 1.\n"
             ""}},
           {as_user(group_a, group_a, {group_b, group_a, 33333}),
            {{"-w", "other-read"},
             1,
             "",
             "Words: -w other-read\n"
             "Read:\n"
             "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
             "  Structure:\n"
             "    [1] -w other-read\n"
             "Primaries:\n"
             "  [1] -w other-read: false, write permission is denied.\n"
             "    other-read: found: regular file, mode 0004 (------r--), owner uid 54321, group gid 23456, "
             "size 1 byte.\n"
             "    Effective uid 12345 is not the owner (uid 54321); the file's group gid 23456 is neither "
             "the real gid 11111, the effective gid 11111, nor one of its supplementary groups 11111, 22222 "
             "and 33333: the others' bits decide: r--, so write is denied.\n"
             "Decided by: [1]\n"
             "Result: false, exit status 1.\n"
             ""}},
           // A file that is there, behind a directory this user may not
           // search.
           {user_only,
            {{"-e", "closed/f"},
             1,
             "",
             "Words: -e closed/f\n"
             "Read:\n"
             "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
             "  Structure:\n"
             "    [1] -e closed/f\n"
             "Primaries:\n"
             "  [1] -e closed/f: false, the file cannot be looked up.\n"
             "    closed/f: cannot be looked up: a directory on the path may not be searched.\n"
             "Decided by: [1]\n"
             "Result: false, exit status 1.\n"
             ""}},
           // Execute by the owner of a file without an execute bit: the
           // owner's bits decide.
           {user_only,
            {{"-x", "mine"},
             1,
             "",
             "Words: -x mine\n"
             "Read:\n"
             "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
             "  Structure:\n"
             "    [1] -x mine\n"
             "Primaries:\n"
             "  [1] -x mine: false, execute permission is denied.\n"
             "    mine: found: regular file, mode 0400 (r--------), owner uid 12345, group gid 23456, size 1 "
             "byte.\n"
             "    Effective uid 12345 owns the file: the owner's bits decide: r--, so execute is denied.\n"
             "Decided by: [1]\n"
             "Result: false, exit status 1.\n"
             ""}},
       })
    expect_explained(a.c, dir.path(), a.ids, program);

  // The group's bits, for each way the process can be in the file's group.
  for (const auto& [ids, membership] : std::vector<std::pair<run_options, std::string>>{
           {by_supplementary, "one of the process's supplementary groups"},
           {by_effective_gid, "the process's effective group"},
           {by_real_gid, "the process's real group"},
       })
    expect_explained(
        {{"-r", "group-read"},
         0,
         "",
         "Words: -r group-read\n"
         "Read:\n"
         "  Two words, the first \"-\" and one more byte: the unary primary it names.\n"
         "  Structure:\n"
         "    [1] -r group-read\n"
         "Primaries:\n"
         "  [1] -r group-read: true, read permission is granted.\n"
         "    group-read: found: regular file, mode 0040 (---r-----), owner uid 54321, group gid "
         "23456, size 1 byte.\n"
         "    Effective uid 12345 is not the owner (uid 54321); the file's group gid 23456 is " +
             membership +
             ": the group's bits decide: r--, so read is granted.\n"
             "Decided by: [1]\n"
             "Result: true, exit status 0.\n"},
        dir.path(), ids, program);
}

}  // namespace
