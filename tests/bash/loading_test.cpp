// Loading the built-in into a real bash: under the name "cond", under the
// names "[" and "test" in place of the shell's own, through
// BASH_LOADABLES_PATH, all three names from one file at once, unloading and loading again, unloading one
// name of two; what the shared object exports; the texts of "help cond" and
// "help ["; and the configure-time line of a build that leaves it out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "bash_host.h"
#include "expect_run.h"
#include "run.h"
#include "temp_dir.h"
#include "text_lines.h"

namespace {

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// nm's lines for the shared object's dynamic symbols that the option
// chooses; status 125 when nm cannot be run.
run_result dynamic_symbols(const char* which) {
  run_options options;
  options.program = "/usr/bin/nm";
  options.argv0 = "nm";
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  return run_cond({"-D", which, bash_builtin_path()}, options);
}

std::string file_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(Loading, UnderTheNameCond) {
  run_result r = run_bash_script(R"(enable -f "$0" cond || exit 9
type -t cond
cond --version
cond -l abc -eq 3; echo "length $?"
cond x y; echo "status $?")");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "builtin\n" + version_line + "length 0\nstatus 1\n");
  EXPECT_EQ(r.err, "cond: argument expected\n");
}

// Loaded under "[", the record replaces the shell's own: the version line
// and the length operand show whose answers they are.
TEST(Loading, UnderTheBracketName) {
  run_result r = run_bash_script(R"(enable -f "$0" '[' || exit 9
type -t '['
[ --version ]
[ -l abc -eq 3 ]; echo "length $?"
[ x y; echo "status $?"
[ x y ]; echo "status $?")");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "builtin\n" + version_line + "length 0\nstatus 1\nstatus 1\n");
  EXPECT_EQ(r.err, "[: missing `]'\n[: argument expected\n");
}

// Under "test", the name most scripts spell their tests with, the record
// replaces the shell's own in the plain form: a last "]" is just a word,
// and the diagnostics name "test".
TEST(Loading, UnderTheNameTest) {
  run_result r = run_bash_script(R"(enable -f "$0" test || exit 9
type -t test
test --version
test -l abc -eq 3; echo "length $?"
test ]; echo "bracket word $?"
test x y; echo "status $?")");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "builtin\n" + version_line + "length 0\nbracket word 0\nstatus 1\n");
  EXPECT_EQ(r.err, "test: argument expected\n");
}

// The three names from one file share its state; every call still starts
// afresh and speaks under its own name.
TEST(Loading, AllNamesFromOneFile) {
  run_result r = run_bash_script(R"(enable -f "$0" cond '[' test || exit 9
cond x y; [ x ]; echo "$?"; [ '(' x -a y ]; cond '(' '(' x ')' ')'; echo "$?"
test '(' x -a y ]; test '(' '(' x ')' ')'; echo "$?")");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n0\n0\n");
  EXPECT_EQ(r.err, "cond: argument expected\n[: ')' expected, found ]\ntest: ')' expected, found ]\n");
}

TEST(Loading, ThroughBashLoadablesPath) {
  struct loading_case {
    const char* name;
    const char* call;
  };
  for (const loading_case& c : {loading_case{"cond", "cond --version"}, loading_case{"'['", "[ --version ]"},
                                loading_case{"test", "test --version"}}) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.env = {"BASH_LOADABLES_PATH=/nonexistent:" + dir_of(bash_builtin_path())};
    run_result r = run_bash_script(
        "enable -f " + file_of(bash_builtin_path()) + " " + c.name + " || exit 9; " + c.call, {}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version_line);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Loading, UnloadAndLoadAgain) {
  run_result r = run_bash_script(R"(enable -f "$0" cond || exit 9
cond x y 2>/dev/null
enable -d cond || exit 8
type -t cond; echo "gone $?"
enable -f "$0" cond || exit 7
cond x; echo "back $?"; cond x y)");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "gone 1\nback 0\n");
  EXPECT_EQ(r.err, "cond: argument expected\n");
}

// Both names from one file, unloaded one at a time: the other name goes on
// answering, deep nestings included, until it is unloaded too.
TEST(Loading, UnloadOneNameOfTwo) {
  run_result r = run_bash_script(R"(enable -f "$0" cond '[' || exit 9
deep=(); for ((i = 0; i < 2000; i++)); do deep+=('('); done; deep+=(x)
for ((i = 0; i < 2000; i++)); do deep+=(')'); done
[ "${deep[@]}" ]; echo "[ $?"
enable -d '[' || exit 8
cond "${deep[@]}"; echo "cond $?"
enable -d cond || exit 7
type -t cond; echo "gone $?")");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[ 0\ncond 0\ngone 1\n");
  EXPECT_EQ(r.err, "");
}

TEST(Loading, HelpTexts) {
  run_result r = run_bash_script(R"(enable -f "$0" cond '[' test || exit 9
help -s cond; help -s '['; help -s test; help -d cond; help -d '['; help -d test
help cond; help '['; help test)");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "cond: cond EXPRESSION\n"
            "[: [ EXPRESSION ]\n"
            "test: test EXPRESSION\n"
            "cond - Evaluate a conditional expression.\n"
            "[ - Evaluate a conditional expression.\n"
            "test - Evaluate a conditional expression.\n"
            "cond: cond EXPRESSION\n"
            "    Evaluate a conditional expression.\n"
            "    \n"
            "    Evaluates EXPRESSION, built from file checks, string and exact integer\n"
            "    comparisons, !, -a, -o and parentheses; `cond --help' lists them all.\n"
            "    The answers are those of the cond program, run inside the shell.\n"
            "    \n"
            "    Exit Status:\n"
            "    Returns 0 if EXPRESSION is true, 1 if it is false, and 1 with one line\n"
            "    on standard error if it is malformed.\n"
            "[: [ EXPRESSION ]\n"
            "    Evaluate a conditional expression.\n"
            "    \n"
            "    The same as the cond built-in, but the last argument must be a literal\n"
            "    `]', which closes the expression and takes no part in it.\n"
            "test: test EXPRESSION\n"
            "    Evaluate a conditional expression.\n"
            "    \n"
            "    The same as the cond built-in, under the name test.\n");
}

// The shared object shows the shell nothing but what it looks up: the
// records of its three names, and the functions it calls on unloading;
// the tracing loadable also the record of its finder of test sites.
TEST(Loading, ExportsOnlyWhatBashLooksUp) {
  run_result r = dynamic_symbols("--defined-only");
  if (r.status == 125) GTEST_SKIP() << "no nm on this system";
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const std::string& line : lines_of(r.out)) names.push_back(line.substr(line.rfind(' ') + 1));
  std::vector<std::string> expected = {"[_builtin_unload",    "[_struct",
                                       "cond_builtin_unload", "cond_struct",
                                       "test_builtin_unload", "test_struct"};
  if (bash_loadable_traces()) expected.insert(expected.begin() + 4, "cond_trace_sites_struct");
  EXPECT_EQ(names, expected);
}

// Of the shell's own names the built-in uses none; the tracing loadable
// only those through which it reads the shell's variables (the place of a
// call, its caller, the run), a function's definition, the trap being run,
// the depth of function calls (outside every function there is none to
// look up), and for coverage the command's printed text (also the one a trap runs)
// and the line being executed, which BASH_COMMAND and LINENO would copy at
// each call, the input streams that tell the text of eval or -c that a
// call stands under, and the text of -c; as it is loaded from its start-up
// file, the flags of -v and -x and the variable that says which were on;
// and for its finder of test sites, bash's parser: its input
// streams and state, its commands' trees and their printing, and the
// extraction of a substitution's text. Every other reference is the C
// library's, bound by its version.
TEST(Loading, TakesFromTheShellOnlyItsVariables) {
  run_result r = dynamic_symbols("--undefined-only");
  if (r.status == 125) GTEST_SKIP() << "no nm on this system";
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const std::string& line : lines_of(r.out)) {
    std::string name = line.substr(line.rfind(' ') + 1);
    bool weak = line.find(" w ") != std::string::npos;  // the toolchain's optional hooks
    if (name.find('@') == std::string::npos && !weak) names.push_back(name);
  }
  std::vector<std::string> expected;
  if (bash_loadable_traces())
    expected = {"EOF_Reached",
                "array_reference",
                "bash_input",
                "bind_variable",
                "builtin_error",
                "command_execution_string",
                "command_string_index",
                "current_token",
                "de_backslash",
                "dispose_command",
                "dollar_vars",
                "echo_command_at_execute",
                "echo_input_at_read",
                "executing_line_number",
                "extended_glob",
                "extract_command_subst",
                "find_function_def",
                "find_variable",
                "get_string_value",
                "global_command",
                "line_number",
                "parse_command",
                "pop_stream",
                "print_simple_command",
                "push_stream",
                "reset_parser",
                "restore_input_line_state",
                "restore_parser_state",
                "running_trap",
                "save_input_line_state",
                "save_parser_state",
                "signal_name",
                "stream_list",
                "string_quote_removal",
                "the_printed_command",
                "the_printed_command_except_trap",
                "top_level",
                "unbind_variable",
                "variable_context",
                "with_input_from_string"};
  EXPECT_EQ(names, expected);
}

#if defined(COND_CMAKE_COMMAND) && defined(COND_SOURCE_DIR)
// A build that cannot make the built-in leaves it out and says in one
// line why, what is missing with it and how to add it: without bash's
// headers (loadables.h is looked for in a directory that lacks it), and
// with a sanitizer in CMAKE_CXX_FLAGS, whose runtime bash could not load.
// The configure uses the generator, build tool and compiler of the build
// that runs the test, never cmake's defaults, which need not be installed
// (make, for the default generator).
TEST(Configure, BuiltInLeftOutWithOneLine) {
  temp_dir empty;
  // What the line says is missing then (the configure builds no tests).
  const std::string missing =
      "cond and cond-explain are complete without it; missing are the built-in (lib/bash/cond) and "
      "cond-trace, which runs on it.";
  struct configure_case {
    std::string setting;
    std::string line;
  };
  const std::vector<configure_case> cases = {
      {"-DCOND_BASH_LOADABLES_DIR=" + empty.path(),
       "-- cond: bash built-in left out: bash's loadables.h not found. " + missing +
           " To add them, install bash-builtins (scripts/setup-deps.sh tests) and configure again.\n"},
      {"-DCMAKE_CXX_FLAGS=-fsanitize=address",
       "-- cond: bash built-in left out of the sanitizer build (bash cannot load the sanitizers' runtime). " +
           missing + " The builds without sanitizers have them.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    temp_dir build;
    run_options options;
    options.program = COND_CMAKE_COMMAND;
    options.argv0 = "cmake";
    options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    run_result r = run_cond(
        {"-S", COND_SOURCE_DIR, "-B", build.path(), "-G", COND_CMAKE_GENERATOR,
         std::string("-DCMAKE_MAKE_PROGRAM=") + COND_CMAKE_MAKE_PROGRAM,
         std::string("-DCMAKE_CXX_COMPILER=") + COND_CMAKE_CXX_COMPILER, "-DCOND_BUILD_TESTS=OFF", c.setting},
        options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t at = r.out.find(c.line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bash built-in", at + c.line.size()), std::string::npos) << "said more than once";
    struct stat record;
    EXPECT_NE(stat((build / "CMakeFiles/cond_bash_builtin.dir").c_str(), &record), 0)
        << "the target is there";
  }
}
#endif

}  // namespace
