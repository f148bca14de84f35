// The sites that never ran, through the installed launcher and the
// tracing loadable's finder (trace_prefix.h): the shell forms that bash's
// parser finds as a run counts them, the machine's own scripts parsed as
// bash parses them and run where that is safe, --all-scripts, files bash
// cannot parse, files gone at the merge, lcov's exclusion markers, and
// the report's threshold and Cobertura form.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "checksummed.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"
#include "trace_prefix.h"
#include "tracefile_sites.h"

namespace {

using site = written_site;
using place = site_place;

// The shell forms that hold tests, each in a function that is called and
// in one that is not: every test of the called one runs when it does.
// Found as the run counts them, the called copy's sites all ran and the
// other's never did, and the two have as many.
TEST(NeverRan, ShellFormsFoundAsTheyRun) {
  struct form {
    std::string name;
    std::string body;
    size_t sites;
  };
  const std::vector<form> forms = {
      {"a simple command", "[ -n a ]", 1},
      {"test and cond", "test -n a; cond -n a", 2},
      {"if and elif conditions", "if [ -z a ]; then :; elif [ -n a ]; then :; else :; fi", 2},
      {"a while condition", "i=0; while [ $i -lt 1 ]; do i=1; done", 1},
      {"an until condition", "until [ -n a ]; do :; done", 1},
      {"a case arm", "case a in a) [ -n a ] ;; esac", 1},
      {"a pipeline", "echo x | [ -n a ] | cat", 1},
      {"a subshell", "( [ -n a ] )", 1},
      {"a group with a redirection", "{ [ -n a ]; } >/dev/null", 1},
      {"an && and || list", "[ -z a ] || [ -n a ] && :", 2},
      {"after !", "! [ -z a ]", 1},
      {"a for loop", "for v in a; do [ -n \"$v\" ]; done", 1},
      {"a command substitution", "x=$( [ -n a ] && echo y )", 1},
      {"a substitution over lines", "x=$(\n  [ -n a ]\n)", 1},
      {"backquotes", "x=`[ -n a ] && echo y`", 1},
      {"a substitution in double quotes", "echo \"it's $( [ -n a ] && echo y )\" >/dev/null", 1},
      {"a for loop's words", "for v in $( [ -n a ] && echo b ); do :; done", 1},
      {"a here document", "cat <<EOF >/dev/null\n$( [ -n a ] && echo y )\nEOF", 1},
      {"a quoted here document", "cat <<'EOF' >/dev/null\n$( [ -n a ] )\nEOF", 0},
      {"inside [[ ]]", "[[ $( [ -n a ] && echo y ) = y ]]", 1},
      {"inside (( ))", "(( $( [ -n a ] && echo 1 ) ))", 1},
      {"a loop's process substitution", "while read -r l; do :; done < <( [ -n a ] && echo y )", 1},
      {"assignments and redirections", "FOO=1 [ -n \"$FOO\" ] 2>/dev/null", 1},
      {"a test continued on the next line", "[ -n a -a \\\n  -n b ]", 1},
      {"command and builtin", "command [ -n a ]; builtin test -n a", 2},
      {"a quoted command word", "'[' -n a ']'", 1},
      {"substitutions in substitutions", "x=$( y=$( [ -n a ] && echo z ); echo \"$y\" )", 1},
  };
  temp_dir dir;
  std::string script;
  int line = 1;
  // Each body's lines, from its function's first line to its last.
  std::vector<std::pair<int, int>> called, uncalled;
  auto define = [&](const std::string& name, const std::string& body,
                    std::vector<std::pair<int, int>>* lines) {
    const std::string text = name + "() {\n" + body + "\n}\n";
    const int first = line;
    for (char c : text) line += c == '\n';
    lines->push_back({first, line - 1});
    script += text;
  };
  for (size_t i = 0; i < forms.size(); ++i) {
    define("called_" + std::to_string(i), forms[i].body, &called);
    define("uncalled_" + std::to_string(i), forms[i].body, &uncalled);
  }
  for (size_t i = 0; i < forms.size(); ++i) script += "called_" + std::to_string(i) + "\n";
  write_file(dir / "forms.sh", script);
  run_result r = traced({"--coverage=cov.info", "forms.sh"}, in_dir(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<place, site> sites = sites_of(read_file(dir / "cov.info"));
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].name);
    size_t ran = 0, never = 0, wrong = 0;
    for (const auto& [p, s] : sites) {
      const long l = std::get<1>(p);
      if (l >= called[i].first && l <= called[i].second) (s.ran() ? ran : wrong) += 1;
      if (l >= uncalled[i].first && l <= uncalled[i].second) (s.ran() ? wrong : never) += 1;
    }
    EXPECT_EQ(ran, forms[i].sites);
    EXPECT_EQ(never, forms[i].sites);
    EXPECT_EQ(wrong, 0u) << read_file(dir / "cov.info");
  }
}

// ---- the machine's own scripts

bool runs_a_shell(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char first[128] = {};
  ssize_t n = read(fd, first, sizeof first - 1);
  close(fd);
  std::string line(first, n > 0 ? static_cast<size_t>(n) : 0);
  line = line.substr(0, line.find('\n'));
  for (const char* shell : {"/bin/sh", "/bin/bash", "env sh", "env bash"}) {
    size_t at = line.find(shell);
    if (line.rfind("#!", 0) == 0 && at != std::string::npos &&
        (at + strlen(shell) == line.size() || line[at + strlen(shell)] == ' '))
      return true;
  }
  return false;
}

void files_under(const std::string& dir, bool all, std::vector<std::string>* files) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat record;
    if (lstat(path.c_str(), &record) != 0) continue;
    if (S_ISDIR(record.st_mode) && all)
      files_under(path, all, files);
    else if (S_ISREG(record.st_mode) && (all || runs_a_shell(path)))
      files->push_back(path);
  }
  closedir(d);
}

// The finder's records for the files, one entry for each: its sites' count,
// or its error behind "E".
std::vector<std::string> found(const std::vector<std::string>& files, int* status) {
  temp_dir dir;
  std::string names;
  for (const std::string& f : files) names += 'F' + f + '\0';
  write_file(dir / "names", names);
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  options.stdin_fd = open((dir / "names").c_str(), O_RDONLY | O_CLOEXEC);
  const std::string loadable = prefix().startup().substr(0, prefix().startup().size() - 5);
  run_result r = run_program(
      "/bin/bash", {"-c", "enable -f \"$0\" cond_trace_sites && cond_trace_sites", loadable}, options);
  close(options.stdin_fd);
  *status = r.status;
  std::vector<std::string> answers;
  size_t sites = 0;
  std::string error;
  for (size_t at = 0; at < r.out.size();) {
    const std::string record = r.out.substr(at, r.out.find('\0', at) - at);
    at += record.size() + 1;
    if (record[0] == 'S') {
      ++sites;
      at = r.out.find('\0', at) + 1;  // its text
    } else if (record[0] == 'E') {
      error = record;
    } else {
      answers.push_back(error.empty() ? std::to_string(sites) : error);
      sites = 0;
      error.clear();
    }
  }
  return answers;
}

// Every bash or sh script of /usr/bin and /usr/sbin and every file of
// /usr/share/bash-completion, parsed in one run of the finder: it ends
// well, answers for each file, and reports an error exactly for the files
// that bash -n (with extended patterns, as the finder parses) refuses.
TEST(NeverRan, MachineScriptsParseAsBashParsesThem) {
  std::vector<std::string> files;
  files_under("/usr/bin", false, &files);
  files_under("/usr/sbin", false, &files);
  files_under("/usr/share/bash-completion", true, &files);
  if (files.empty()) GTEST_SKIP() << "no shell scripts on this machine";
  int status = -1;
  const std::vector<std::string> answers = found(files, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(answers.size(), files.size());
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  size_t errors = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i] + ": " + answers[i]);
    const bool parses = run_program("/bin/bash", {"-O", "extglob", "-n", files[i]}, options).status == 0;
    EXPECT_EQ(answers[i][0] != 'E', parses);
    errors += answers[i][0] == 'E';
  }
  RecordProperty("files", static_cast<int>(files.size()));
  RecordProperty("errors", static_cast<int>(errors));
}

// A handful of them run where that is safe (--help, a completion function
// sourced and called), each a copy in a folder of its own: the run's sites
// are all among those that --all-scripts finds in it with no run.
TEST(NeverRan, MachineScriptsRunAtFoundSites) {
  struct script_run {
    std::string file;
    std::vector<std::string> words;  // behind the launcher's options; COPY for the copy
  };
  const std::vector<script_run> runs = {
      {"/usr/bin/ldd", {"./COPY", "--help"}},
      {"/usr/bin/tzselect", {"./COPY", "--help"}},
      {"/usr/bin/zgrep", {"./COPY", "--help"}},
      {"/usr/bin/xzgrep", {"./COPY", "--help"}},
      {"/usr/share/bash-completion/completions/git",
       {"-c", ". ./COPY; cur=--a; __gitcomp '--alpha --beta' '' --a; __git_find_repo_path; :"}},
  };
  int tried = 0;
  int counted = 0;
  for (const script_run& s : runs) {
    if (access(s.file.c_str(), R_OK) != 0) continue;
    SCOPED_TRACE(s.file);
    ++tried;
    temp_dir dir;
    write_file(dir / "copy.sh", read_file(s.file), 0755);
    std::vector<std::string> words = {"--coverage=run.info", "--under=copy.sh"};
    for (std::string w : s.words) {
      size_t at = w.find("COPY");
      if (at != std::string::npos) w.replace(at, 4, "copy.sh");
      words.push_back(w);
    }
    run_result r = traced(words, in_dir(dir.path()));
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(
        traced({"--coverage=found.info", "--all-scripts", "--under=copy.sh", "-c", ":"}, in_dir(dir.path()))
            .status,
        0);
    const std::map<place, site> run_sites = sites_of(read_file(dir / "run.info"));
    size_t ran = 0;
    for (const auto& [p, st] : run_sites) ran += st.ran();
    // A release's script may answer --help before its first test (Debian
    // 13's tzselect does): it shows nothing here.
    if (ran == 0) continue;
    ++counted;
    EXPECT_EQ(places_of(run_sites), places_of(sites_of(read_file(dir / "found.info"))));
  }
  if (tried == 0) GTEST_SKIP() << "none of the scripts is on this machine";
  EXPECT_GT(counted, 0) << "no script's run reached a test";
}

// ---- what the merge adds and leaves out

// --all-scripts: the scripts under the paths that no run reached, by name
// or by first line, each site at "-"; not the files that are no scripts,
// nor those in hidden folders, nor a link to a file outside.
TEST(NeverRan, AllScriptsAddsTheScriptsNoRunReached) {
  temp_dir dir;
  mkdir((dir / "p").c_str(), 0755);
  mkdir((dir / "p/.git").c_str(), 0755);
  mkdir((dir / "p/lib").c_str(), 0755);
  mkdir((dir / "outside").c_str(), 0755);
  write_file(dir / "p/main.sh", "[ -n ran ]\n");
  write_file(dir / "p/lib/util.bash", "u() { [ -d / ]; }\n");
  write_file(dir / "p/lib/tool", "#!/usr/bin/env bash\n[ -f x ]\n");
  write_file(dir / "p/lib/posix", "#! /bin/sh -e\ntest -z y\n");
  write_file(dir / "p/lib/notes.txt", "[ -n not-a-script ]\n");
  write_file(dir / "p/lib/tool.py", "#!/usr/bin/env python3\n[ 1 ]\n");
  write_file(dir / "p/.git/hook.sh", "[ -n hidden ]\n");
  write_file(dir / "outside/far.sh", "[ -n far ]\n");
  symlink("../outside/far.sh", (dir / "p/far.sh").c_str());
  run_result r = traced({"--coverage=cov.info", "--all-scripts", "main.sh"}, in_dir(dir / "p"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find(';')), "; cov.info updated: 4 sites, 4 new.\n");
  EXPECT_EQ(read_file(dir / "p/cov.info"),
            checksummed("TN:\nSF:" + (dir / "p/lib/posix") +
                        "\nBRDA:2,0,0,-\nBRDA:2,0,1,-\nBRF:2\nBRH:0\nDA:2,0\nLF:1\nLH:0\nend_of_record\n"
                        "TN:\nSF:" +
                        (dir / "p/lib/tool") +
                        "\nBRDA:2,0,0,-\nBRDA:2,0,1,-\nBRF:2\nBRH:0\nDA:2,0\nLF:1\nLH:0\nend_of_record\n"
                        "TN:\nSF:" +
                        (dir / "p/lib/util.bash") +
                        "\nBRDA:1,6,0,-\nBRDA:1,6,1,-\nBRF:2\nBRH:0\nDA:1,0\nLF:1\nLH:0\nend_of_record\n"
                        "TN:\nSF:" +
                        (dir / "p/main.sh") +
                        "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n"));
}

// A file that bash cannot parse keeps the sites the run counted in it, and
// is said so once, in bash's words; a test in a function it never called
// is missing then, since nothing found it.
TEST(NeverRan, FileBashCannotParseIsCountedAsItRan) {
  temp_dir dir;
  write_file(dir / "broken.sh",
             "f() { [ -n never ]; }\n"
             "[ -n a ] && [ -n b ]\n"
             "[ -n c ]\n"
             "exit 0\n"
             "fi\n");
  run_result r = traced({"--coverage=cov.info", "-c", "bash broken.sh; bash broken.sh"}, in_dir(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "cond-trace: " + (dir / "broken.sh") +
                " cannot be parsed: line 5: syntax error near unexpected token `fi'; only the tests that "
                "ran are counted in it\n"
                "cond-trace: 6 tests traced: 0 false, 0 malformed, 0 surprising; cov.info updated: 3 sites, "
                "3 new.\n");
  const std::map<place, site> sites = sites_of(read_file(dir / "cov.info"));
  ASSERT_EQ(sites.size(), 3u);
  for (const auto& [p, s] : sites) EXPECT_EQ(s.true_count, "2");
}

// Debian's genhtml on a coverage file, with its branch coverage on as
// its version asks (1.x: an rc setting; 2.x: --branch-coverage).
run_result genhtml(const std::string& info, const std::string& html) {
  run_options tools;
  tools.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  run_result version = run_program("/usr/bin/genhtml", {"--version"}, tools);
  std::vector<std::string> words = {"--branch-coverage"};
  if (version.out.find("version 1.") != std::string::npos) words = {"--rc", "lcov_branch_coverage=1"};
  for (const std::string& w : {std::string("-o"), html, info}) words.push_back(w);
  return run_program("/usr/bin/genhtml", words, tools);
}

// Files gone at the merge (a test's scratch scripts) are left out, those
// that FILE held too, and the closing line counts them; genhtml then draws
// FILE as it is, with nothing to ignore.
TEST(NeverRan, FilesGoneAtTheMergeAreLeftOut) {
  temp_dir dir;
  write_file(dir / "kept.sh", "[ -n kept ]\n");
  write_file(dir / "old.sh", "[ -n old ]\n");
  ASSERT_EQ(traced({"--coverage=cov.info", "-c", "bash old.sh"}, in_dir(dir.path())).status, 0);
  unlink((dir / "old.sh").c_str());
  run_result r = traced({"--coverage=cov.info", "-c",
                         "mkdir scratch; echo '[ -n scratch ]' > scratch/hook.sh; bash scratch/hook.sh; "
                         "rm -r scratch; bash kept.sh"},
                        in_dir(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find(';')), "; cov.info updated: 1 site, 1 new; 2 gone files left out.\n");
  const std::string text = read_file(dir / "cov.info");
  EXPECT_EQ(text.find("old.sh"), std::string::npos) << text;
  EXPECT_EQ(text.find("scratch"), std::string::npos) << text;
  if (access("/usr/bin/genhtml", X_OK) != 0) return;
  run_result g = genhtml(dir / "cov.info", dir / "html");
  EXPECT_EQ(g.status, 0) << g.out << g.err;
}

// lcov's exclusion markers in shell comments: a line, a line's branches,
// and a range; the sites they mark are neither in FILE nor in the report,
// also those that FILE held before the markers were written.
TEST(NeverRan, ExclusionMarkers) {
  temp_dir dir;
  const std::string before =
      "[ -n a ]\n"
      "[ -n b ]\n"
      "[ -n c ]\n"
      "[ -n d ]\n"
      "[ -n e ]\n"
      "[ -n f ]\n";
  write_file(dir / "s.sh", before);
  ASSERT_EQ(traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path())).status, 0);
  write_file(dir / "s.sh",
             "[ -n a ]  # LCOV_EXCL_LINE\n"
             "[ -n b ]  # LCOV_EXCL_BR_LINE\n"
             "[ -n c ]  # LCOV_EXCL_START\n"
             "[ -n d ]\n"
             "[ -n e ]  # LCOV_EXCL_STOP: not this line\n"
             "[ -n f ]\n");
  run_result r = traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find(';')), "; cov.info updated: 2 sites, 0 new.\n");
  const std::string text = read_file(dir / "cov.info");
  EXPECT_EQ(places_of(sites_of(text)), (std::set<place>{{dir / "s.sh", 5, 0}, {dir / "s.sh", 6, 0}})) << text;
  EXPECT_NE(text.find("DA:2,2\n"), std::string::npos) << text;  // the branches' line keeps its hits
  for (const char* gone : {"DA:1,", "DA:3,", "DA:4,"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << text;
  // A run more: the branches' line keeps the hits that FILE held for it
  // without its branches, and adds its own.
  ASSERT_EQ(traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path())).status, 0);
  EXPECT_NE(read_file(dir / "cov.info").find("DA:2,3\n"), std::string::npos) << read_file(dir / "cov.info");
  run_result report = traced({"--report", "cov.info"}, in_dir(dir.path()));
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(
      report.out,
      (dir / "s.sh") + ":5:1: never false (true 3, false 0): [ -n e ]  # LCOV_EXCL_STOP: not this line\n" +
          (dir / "s.sh") +
          ":6:1: never false (true 3, false 0): [ -n f ]\n"
          "2 sites in 1 file: 0 both ways, 2 never false, 0 never true, 0 never ran, 0 ever malformed\n");
}

// --report --fail-under: status 1 below the share of sites that went both
// ways and 0 at or above it, said in the report's last line, in the text
// form and (on standard error) in Cobertura's; the XML reads in a real XML
// parser, with a malformed-only site's two branches not taken.
TEST(NeverRan, ThresholdAndCobertura) {
  temp_dir dir;
  write_file(dir / "s.sh",
             "for v in a b; do [ \"$v\" = a ]; done\n"
             "[ -n x ] && [ x == y ] 2>/dev/null\n"
             "never() { [ -d / ]; }\n"
             "echo '<&>' >/dev/null\n");
  ASSERT_EQ(traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path())).status, 0);
  struct threshold_case {
    std::string percent;
    int status;
    std::string verdict;
  };
  const std::string count =
      "4 sites in 1 file: 1 both ways, 1 never false, 0 never true, 1 never ran, 1 ever malformed";
  const std::vector<threshold_case> cases = {
      {"25", 0, "; 25.0% went both ways, as --fail-under=25 asks\n"},
      {"25.000001", 1, "; 25.0% went both ways, below --fail-under=25.000001\n"},
      {"80%", 1, "; 25.0% went both ways, below --fail-under=80%\n"},
      {"0", 0, "; 25.0% went both ways, as --fail-under=0 asks\n"},
  };
  for (const threshold_case& c : cases) {
    SCOPED_TRACE(c.percent);
    run_result r = traced({"--report", "cov.info", "--fail-under=" + c.percent}, in_dir(dir.path()));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), count + c.verdict);
  }
  run_result xml =
      traced({"--format=cobertura", "--report", "cov.info", "--fail-under", "50"}, in_dir(dir.path()));
  EXPECT_EQ(xml.status, 1);
  EXPECT_EQ(xml.err, "cond-trace: 25.0% of 4 sites went both ways, below --fail-under=50\n");
  for (const char* line :
       {"<line number=\"1\" hits=\"2\" branch=\"true\" condition-coverage=\"100% (2/2)\"/>",
        "<line number=\"2\" hits=\"1\" branch=\"true\" condition-coverage=\"25% (1/4)\"/>",
        "<line number=\"3\" hits=\"0\" branch=\"true\" condition-coverage=\"0% (0/2)\"/>",
        "<class name=\"s.sh\" filename=\"s.sh\" line-rate=\"0.6666\" branch-rate=\"0.375\""})
    EXPECT_NE(xml.out.find(line), std::string::npos) << line << "\n" << xml.out;
  if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  write_file(dir / "cobertura.xml", xml.out);
  run_options tools;
  tools.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  run_result lint = run_program("/usr/bin/xmllint", {"--noout", dir / "cobertura.xml"}, tools);
  EXPECT_EQ(lint.status, 0) << lint.err;
  EXPECT_EQ(lint.err, "");
}

// --report says which files changed since their counts were taken: the
// first line whose text is not the one its checksum was taken from, and
// how many more, also once a second run has counted the new text beside
// the old; a FILE whose texts are the sources' says nothing. genhtml draws
// the source as it reads now, whatever the checksums say.
TEST(NeverRan, ReportWarnsOfChangedText) {
  temp_dir dir;
  write_file(dir / "s.sh", "[ -n a ]\n[ -n b ]\n[ -n c ]\n[ -n d ]\n");
  ASSERT_EQ(traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path())).status, 0);
  EXPECT_EQ(traced({"--report", "cov.info"}, in_dir(dir.path())).err, "");
  write_file(dir / "s.sh", "[ -n a ]\n[  -n b ]\n[ -n c ]\n[ -n D ]\n");
  const std::string changed =
      "cond-trace: " + (dir / "s.sh") + " has changed since its counts were taken: line 2 and 1 more\n";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    run_result r = traced({"--report", "cov.info"}, in_dir(dir.path()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, changed);
    if (access("/usr/bin/genhtml", X_OK) == 0) {
      run_result g = genhtml(dir / "cov.info", dir / "html");
      EXPECT_EQ(g.status, 0) << g.out << g.err;
    }
    ASSERT_EQ(traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path())).status, 0);
  }
}

// A file-size limit on cond-trace is no limit on the finder's records,
// which stay in memory: the sites of tests with long words are found under
// a limit that their records would pass, and the coverage file, far
// smaller, is written.
TEST(NeverRan, FileSizeLimitLeavesTheFinderAlone) {
  temp_dir dir;
  const std::string word(10000, 'w');
  write_file(dir / "long.sh",
             "[ -n " + word + " ]\nf() { [ -z " + word + " ]; }\ng() { [ " + word + " ]; }\n");
  run_result r = traced({"--coverage=cov.info", "long.sh"}, in_dir(dir.path(), {}, [] {
                          rlimit size = {20480, RLIM_INFINITY};  // the finder's bash runs at the hard limit
                          setrlimit(RLIMIT_FSIZE, &size);
                        }));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, closing(1, 0, 0, 0).substr(0, closing(1, 0, 0, 0).size() - 2) +
                       "; cov.info updated: 3 sites, 3 new.\n");
}

}  // namespace
