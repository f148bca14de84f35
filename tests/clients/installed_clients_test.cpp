// The installed program as its clients meet it: the build tree is installed
// into a fresh prefix with cmake --install, and then a bash script, find
// and xargs run it from there under both of its names, through PATH where
// that is how they find it. Each client's answers are compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"

namespace {

// Standard tools, by absolute path: PATH below holds the installed bin/
// first or alone, and nothing else may answer in its place.
const std::string bash_program = "/bin/bash";
const std::string find_program = "/usr/bin/find";
const std::string xargs_program = "/usr/bin/xargs";

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string link_contents(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("(not a link)") : std::string(buf, static_cast<size_t>(n));
}

class InstalledClients : public ::testing::Test {
 protected:
  // Installs into prefix_ and builds the fixture tree. The install goes
  // component by component: that writes install_manifest_<component>.txt
  // and leaves the build tree's install_manifest.txt, which the uninstall
  // target reads, to whoever installed for real.
  void SetUp() override {
    for (const char* component : {"runtime", "bracket"}) {
      run_options options;
      options.argv0 = "cmake";
      options.env = {"PATH=/usr/bin:/bin"};
      run_result r = run_program(
          COND_CMAKE_COMMAND,
          {"--install", COND_BUILD_DIR, "--prefix", prefix_.path(), "--component", component}, options);
      ASSERT_EQ(r.status, 0) << "cmake --install failed:\n" << r.out << r.err;
    }
    struct stat record;
    ASSERT_EQ(lstat(bracket().c_str(), &record), 0) << bracket() << " was not installed";
    ASSERT_TRUE(S_ISLNK(record.st_mode));

    fixture_ = tree_.path();
    ASSERT_EQ(mkdir((fixture_ + "/dir").c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(write_file(fixture_ + "/dir/inner", "x"));
    ASSERT_NO_FATAL_FAILURE(write_file(fixture_ + "/file", "hello\n"));
    ASSERT_NO_FATAL_FAILURE(write_file(fixture_ + "/empty", ""));
    ASSERT_NO_FATAL_FAILURE(write_file(fixture_ + "/with blank", "x"));
    ASSERT_EQ(symlink("file", (fixture_ + "/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("dir", (fixture_ + "/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink("missing", (fixture_ + "/dangling").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(make_fifo(fixture_ + "/fifo"));
  }

  std::string bin() const { return prefix_.path() + "/bin"; }
  std::string bracket() const { return bin() + "/["; }

  // Runs a standard tool with the installed bin/ as the whole PATH.
  run_result run_tool(const std::string& program, const std::vector<std::string>& args, int stdin_fd = -1) {
    run_options options;
    options.argv0 = program.substr(program.rfind('/') + 1);
    options.env = {"PATH=" + bin(), "LC_ALL=C"};
    options.stdin_fd = stdin_fd;
    return run_program(program, args, options);
  }

  temp_dir prefix_;
  temp_dir tree_;
  std::string fixture_;
};

// A plain install puts both names of the program and of its page side by
// side, the second name a relative link, so that the prefix can move.
TEST_F(InstalledClients, InstallPutsBothNamesBesideEachOther) {
  struct stat record;
  ASSERT_EQ(stat((bin() + "/cond").c_str(), &record), 0);
  EXPECT_TRUE(S_ISREG(record.st_mode));
  EXPECT_NE(record.st_mode & S_IXOTH, 0u) << "cond is not executable for everyone";
  EXPECT_EQ(link_contents(bracket()), "cond");
  std::string man1 = prefix_.path() + "/share/man/man1";
  ASSERT_EQ(stat((man1 + "/cond.1.gz").c_str(), &record), 0) << "no manual page installed";
  EXPECT_EQ(link_contents(man1 + "/[.1.gz"), "cond.1.gz");
}

#ifdef COND_HAS_BASH_BUILTIN
// The install puts the bash built-in into lib/bash, where bash finds it
// through BASH_LOADABLES_PATH under both names.
TEST_F(InstalledClients, BashLoadsTheInstalledBuiltin) {
  const std::string loadables = prefix_.path() + "/lib/bash";
  struct stat record;
  ASSERT_EQ(stat((loadables + "/cond").c_str(), &record), 0) << "no built-in installed in lib/bash";
  EXPECT_TRUE(S_ISREG(record.st_mode));
  run_options options;
  options.argv0 = "bash";
  options.env = {"BASH_LOADABLES_PATH=" + loadables, "LC_ALL=C"};
  run_result r = run_program(bash_program,
                             {"--noprofile", "--norc", "-c",
                              "enable -f cond cond '[' || exit 9; type -t cond; cond -d \"$1\"; echo \"$?\"; "
                              "[ -f \"$1\" ]; echo \"$?\"; [ --version ]",
                              "bash", fixture_ + "/dir"},
                             options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "builtin\n0\n1\n" + version_line);
}
#endif

// The script's conditions, each reaching the installed "[" through PATH.
TEST_F(InstalledClients, ShellScriptConditionsReachTheInstalledBracket) {
  run_options options;
  options.argv0 = "bash";
  options.env = {"PATH=" + bin() + ":/usr/bin:/bin", "LC_ALL=C"};
  run_result r = run_program(bash_program,
                             {"--noprofile", "--norc", BRACKET_CLIENT_SCRIPT, bracket(), fixture_}, options);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[ -d F/dir ] -> 0\n"
            "[ -d F/file ] -> 1\n"
            "[ -f F/link-to-file ] -> 0\n"
            "[ -s F/empty ] -> 1\n"
            "[ -e F/dangling ] -> 1\n"
            "[ -L F/dangling ] -> 0\n"
            "[ F/file -ef F/link-to-file ] -> 0\n"
            "[ x ] -> 0\n"
            "[  ] -> 1\n"
            "[ ] -> 1\n"
            "[ ! x ] -> 1\n"
            "[ -n  -o -d / ] -> 0\n"
            "[ x = x -a y != z ] -> 0\n"
            "[ 12 -eq 012 ] -> 0\n"
            "[ -l abc -eq 3 ] -> 0\n"
            "[ ( x ) ] -> 0\n"
            "[ x y ] -> 1 [: argument expected\n"
            "[ x y z ] -> 1 [: y: binary operator expected\n"
            "[ -q x ] -> 1 [: -q: unary operator expected\n"
            "[ 1 -gt x ] -> 1 [: integer expression expected after -gt\n"
            "[ x = ] -> 1 [: argument expected\n"
            "[ x = x x ] -> 1 [: too many arguments\n"
            "[ x -> 1\n"
            "[ x y -> 1 [: missing `]'\n"
            "if: a regular file\n"
            "and-list: contents match\n"
            "while: counted to 3\n"
            "for: fifo is a fifo\n"
            "version: " +
                version_line);
}

// find runs cond for each file it meets, by path under the name "cond" and
// through PATH under the name "[", and prints the names it was told are
// true. The links show that the checks follow them where find does not.
TEST_F(InstalledClients, FindPrintsWhatCondConfirms) {
  run_result dirs = run_tool(find_program, {fixture_, "-exec", bin() + "/cond", "-d", "{}", ";", "-print"});
  EXPECT_EQ(dirs.status, 0);
  EXPECT_EQ(dirs.err, "");
  EXPECT_EQ(sorted_lines(dirs.out),
            (std::vector<std::string>{fixture_, fixture_ + "/dir", fixture_ + "/link-to-dir"}));

  run_result files = run_tool(find_program, {fixture_, "-exec", "[", "-f", "{}", "]", ";", "-print"});
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.err, "");
  EXPECT_EQ(sorted_lines(files.out),
            (std::vector<std::string>{fixture_ + "/dir/inner", fixture_ + "/empty", fixture_ + "/file",
                                      fixture_ + "/link-to-file", fixture_ + "/with blank"}));

  // A malformed condition is reported under the name "[" for every file,
  // and find goes on, printing nothing.
  run_result bad = run_tool(find_program, {fixture_ + "/file", fixture_ + "/empty", "-exec", "[", "{}", "-gt",
                                           "1", "]", ";", "-print"});
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "[: integer expression expected before -gt\n"
            "[: integer expression expected before -gt\n");
}

// xargs hands each input line to one run of the installed program; it
// ends with 123 when any run answered 1. A name with a blank must arrive
// as one word, or the run would be a malformed three-word expression.
TEST_F(InstalledClients, XargsReportsWhetherEveryRunWasTrue) {
  struct xargs_case {
    const char* what;
    std::vector<std::string> command;  // behind "xargs -d '\n'"
    std::string names;                 // the input, one name a line
    int status;
    std::string err;
  };
  const std::string cond = bin() + "/cond";
  const std::string f = fixture_ + "/";
  const xargs_case cases[] = {
      {"all exist", {"-n1", cond, "-e"}, f + "file\n" + f + "dir\n" + f + "fifo\n", 0, ""},
      {"one missing", {"-n1", cond, "-e"}, f + "file\n" + f + "missing\n" + f + "dir\n", 123, ""},
      {"dangling link", {"-n1", cond, "-e"}, f + "dangling\n", 123, ""},
      {"name with a blank", {"-n1", cond, "-f"}, f + "with blank\n", 0, ""},
      {"two names in one run",
       {"-n2", cond, "-e"},
       f + "file\n" + f + "dir\n",
       123,
       cond + ": " + f + "file: binary operator expected\n"},
      {"bracket name through PATH", {"-I{}", "[", "-d", "{}", "]"}, f + "dir\n" + f + "link-to-dir\n", 0, ""},
      {"bracket name, one false", {"-I{}", "[", "-d", "{}", "]"}, f + "dir\n" + f + "file\n", 123, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input = f + "input";
    ASSERT_NO_FATAL_FAILURE(write_file(input, c.names));
    int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::string> args = {"-d", "\n"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    run_result r = run_tool(xargs_program, args, fd);
    close(fd);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
