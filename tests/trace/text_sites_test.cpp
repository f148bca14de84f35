// The tests in the texts that eval and bash -c run, through the installed
// launcher (trace_prefix.h): a framework that evals its test bodies, whose
// tests count where the bodies are written and the tests of the code they
// call in its own files; a table of shell forms in eval'd bodies, found as
// the run places them; texts written nowhere, keyed by their text; the
// texts of bash -c; and eval left as bash's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"
#include "trace_prefix.h"
#include "tracefile_sites.h"

namespace {

struct expected_site {
  std::string file;  // relative to the test's folder
  long line, block;
  std::string true_count, false_count;
};

std::map<site_place, written_site> expected(const std::string& dir, const std::vector<expected_site>& sites) {
  std::map<site_place, written_site> all;
  for (const expected_site& s : sites)
    all[{dir + "/" + s.file, s.line, s.block}] = {s.true_count, s.false_count, ""};
  return all;
}

std::string shown(const std::map<site_place, written_site>& sites) {
  std::string text;
  for (const auto& [p, s] : sites)
    text += std::get<0>(p) + ":" + std::to_string(std::get<1>(p)) + "," + std::to_string(std::get<2>(p)) +
            " " + s.true_count + "/" + s.false_count + (s.text.empty() ? "" : " " + s.text) + "\n";
  return text;
}

// The sites of FILE without their texts, for comparing places and counts.
std::map<site_place, written_site> counts_of(const std::string& tracefile) {
  std::map<site_place, written_site> sites = sites_of(tracefile);
  for (auto& [p, s] : sites) s.text.clear();
  return sites;
}

// A framework of the kind that runs each test body through eval, the code
// under test in a library of its own, and a suite of bodies: several
// lines, one line, double quotes with escapes, run twice in a loop through
// a wrapper, a test that the body did not reach, and a body never run.
class EvalFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir / "lib").c_str(), 0755);
    write_file(dir / "lib/expect.sh",
               "# A test framework that runs each body through eval.\n"
               "passed=0\n"
               "expect() {\n"
               "  local name=$1 body=$2\n"
               "  if eval \"$body\"; then passed=$((passed + 1)); else echo \"not ok: $name\"; fi\n"
               "}\n"
               "check() { expect \"$@\"; }\n");
    write_file(dir / "lib/tool.sh",
               "tool() {\n"
               "  if [ \"$1\" = on ]; then echo on; else echo off; fi\n"
               "}\n"
               "unused() {\n"
               "  [ -d /nowhere ]\n"
               "}\n");
    write_file(dir / "suite.sh",
               ". ./lib/expect.sh\n"
               ". ./lib/tool.sh\n"
               "expect 'multi-line' '\n"
               "  out=$(tool on)\n"
               "  [ -n \"$out\" ] && [ \"$out\" = on ]\n"
               "'\n"
               "expect 'one line' '[ \"$(tool off)\" = off ]'\n"
               "for round in 1 2; do\n"
               "  check 'through check' '[ \"$round\" = 2 ] || [ \"$round\" = 1 ]'\n"
               "done\n"
               "expect \"double quotes\" \"[ -z \\\"\\\" ] && [ x != \\\"y\\\" ]\"\n"
               "expect 'partly' 'if [ -n \"\" ]; then\n"
               "  [ -f /nothing ]\n"
               "fi'\n"
               "if [ \"$passed\" = never ]; then\n"
               "  expect 'never run' '[ -e /never ]'\n"
               "fi\n"
               "echo \"passed $passed\"\n");
  }

  // The sites of `times` runs.
  std::map<site_place, written_site> suite_sites(int times) const {
    auto n = [times](int count) { return std::to_string(count * times); };
    return expected(dir.path(), {
                                    {"lib/tool.sh", 2, 5, n(1), n(1)},
                                    {"lib/tool.sh", 5, 2, "-", "-"},
                                    {"suite.sh", 5, 2, n(1), "0"},
                                    {"suite.sh", 5, 19, n(1), "0"},
                                    {"suite.sh", 7, 19, n(1), "0"},
                                    {"suite.sh", 9, 25, n(1), n(1)},
                                    {"suite.sh", 9, 45, n(1), "0"},
                                    {"suite.sh", 11, 24, n(1), "0"},
                                    {"suite.sh", 11, 39, n(1), "0"},
                                    {"suite.sh", 12, 20, "0", n(1)},
                                    {"suite.sh", 13, 2, "-", "-"},
                                    {"suite.sh", 15, 3, "0", n(1)},
                                });
  }

  temp_dir dir;
};

// Each test of a body counts in the body, at its column there, and the
// code under test in its own file; the framework's eval line has none; a
// body's test that did not run is found there, a body never run has none.
// A second run adds to the same sites.
TEST_F(EvalFramework, BodiesCountWhereTheyAreWritten) {
  for (int times = 1; times <= 2; ++times) {
    SCOPED_TRACE(times);
    run_result r = traced({"--coverage=cov.info", "suite.sh"}, in_dir(dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "passed 6\n");
    EXPECT_EQ(r.err.substr(r.err.find(';')), times == 1 ? "; cov.info updated: 12 sites, 12 new.\n"
                                                        : "; cov.info updated: 12 sites, 0 new.\n");
    const std::map<site_place, written_site> sites = counts_of(read_file(dir / "cov.info"));
    EXPECT_EQ(sites, suite_sites(times)) << shown(sites);
  }
  run_result report = traced({"--report", "cov.info"}, in_dir(dir.path()));
  EXPECT_EQ(report.status, 0) << report.err;
  for (const std::string& line :
       {(dir / "suite.sh") +
            ":11:25: never false (true 2, false 0): expect \"double quotes\" \"[ -z \\\"\\\" ] "
            "&& [ x != \\\"y\\\" ]\"\n",
        (dir / "suite.sh") + ":13:3: never ran: [ -f /nothing ]\n"})
    EXPECT_NE(report.out.find(line), std::string::npos) << line << report.out;
}

// ---- shell forms in eval'd bodies

// Each form is a body run once, its tests all reached, and given once more
// to a call that never runs: the run's sites all lie in the first word, and
// the finder finds the same there (none left at "-"); the second word has
// none. Double quotes write the body with escapes.
TEST(EvalForms, FoundAsTheRunPlacesThem) {
  struct form {
    std::string name;
    std::string body;
    size_t sites;
    bool double_quoted;
  };
  const std::vector<form> forms = {
      {"a simple command", "[ -n a ]", 1, false},
      {"test and cond", "test -n a; cond -n a", 2, false},
      {"if and elif conditions", "if [ -z a ]; then :; elif [ -n a ]; then :; else :; fi", 2, false},
      {"a while condition", "i=0; while [ $i -lt 1 ]; do i=1; done", 1, false},
      {"an until condition", "until [ -n a ]; do :; done", 1, false},
      {"a case arm", "case a in a) [ -n a ] ;; esac", 1, false},
      {"a pipeline", "echo x | [ -n a ] | cat", 1, false},
      {"a subshell", "( [ -n a ] )", 1, false},
      {"an && and || list", "[ -z a ] || [ -n a ] && :", 2, false},
      {"after !", "! [ -z a ]", 1, false},
      {"a for loop", "for v in a; do [ -n \"$v\" ]; done", 1, false},
      {"a command substitution", "x=$( [ -n a ] && echo y )", 1, false},
      {"backquotes", "x=`[ -n a ] && echo y`", 1, false},
      {"a substitution in double quotes", "echo \"it is $( [ -n a ] && echo y )\" >/dev/null", 1, false},
      {"inside [[ ]]", "[[ $( [ -n a ] && echo y ) = y ]]", 1, false},
      {"a loop's process substitution", "while read -r l; do :; done < <( [ -n a ] && echo y )", 1, false},
      {"assignments and redirections", "FOO=1 [ -n \"$FOO\" ] 2>/dev/null", 1, false},
      {"a test continued on the next line", "[ -n a -a \\\n  -n b ]", 1, false},
      {"command and builtin", "command [ -n a ]; builtin test -n a", 2, false},
      {"lines of their own", "\n  [ -n a ]\n  [ -z \"\" ]\n", 2, false},
      {"double quotes", "[ -n \\\"a\\\" ] && [ x = x ]", 2, true},
  };
  temp_dir dir;
  std::string script = "run() { eval \"$1\"; }\n";
  int line = 2;
  std::vector<std::pair<int, int>> run_lines, unrun_lines;  // each copy's first and last line
  auto add = [&](const std::string& text, std::vector<std::pair<int, int>>* lines) {
    const int first = line;
    for (char c : text) line += c == '\n';
    lines->push_back({first, line - 1});
    script += text;
  };
  for (const form& f : forms) {
    const std::string quote = f.double_quoted ? "\"" : "'";
    add("run " + quote + f.body + quote + "\n", &run_lines);
    add("false && run " + quote + f.body + quote + "\n", &unrun_lines);
  }
  write_file(dir / "forms.sh", script + "exit 0\n");
  run_result r = traced({"--coverage=cov.info", "forms.sh"}, in_dir(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<site_place, written_site> sites = sites_of(read_file(dir / "cov.info"));
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].name);
    size_t ran = 0, never = 0, unrun = 0;
    for (const auto& [p, s] : sites) {
      const long l = std::get<1>(p);
      if (l >= run_lines[i].first && l <= run_lines[i].second) (s.ran() ? ran : never) += 1;
      unrun += l >= unrun_lines[i].first && l <= unrun_lines[i].second;
    }
    EXPECT_EQ(ran, forms[i].sites) << shown(sites);
    EXPECT_EQ(never, 0u) << shown(sites);
    EXPECT_EQ(unrun, 0u) << shown(sites);
  }
  for (const auto& [p, s] : sites) EXPECT_LT(std::get<2>(p), 1000000) << shown(sites);
}

// ---- texts written nowhere

// A text that no file holds as it ran (made by an expansion) counts at the
// eval's line, keyed by each test's text, which FILE keeps escaped and the
// report shows; a second run adds to the same sites.
TEST(EvalTexts, WrittenNowhereCountAtTheEvalByTheirText) {
  temp_dir dir;
  write_file(dir / "k.sh",
             "x=word\n"
             "eval \"[ -n \\\"$x\\\" ]\"\n"
             "tab=$(printf 'a\\tb')\n"
             "eval \"[ \\\"$tab\\\" != '' ] && [ -z \\\"\\\" ]\"\n"
             "cmd=$(printf '[ %s = %s ]' 1 2)\n"
             "eval \"$cmd\"\n");
  for (int times = 1; times <= 2; ++times) {
    ASSERT_EQ(traced({"--coverage=cov.info", "k.sh"}, in_dir(dir.path())).status, 1);
    const std::map<site_place, written_site> sites = sites_of(read_file(dir / "cov.info"));
    SCOPED_TRACE(shown(sites));
    ASSERT_EQ(sites.size(), 4u);
    const std::string n = std::to_string(times);
    std::map<std::pair<long, std::string>, std::string> seen;  // line and text: the counts
    for (const auto& [p, s] : sites) {
      EXPECT_GE(std::get<2>(p), 1000000);
      seen[{std::get<1>(p), s.text}] = s.true_count + "/" + s.false_count;
    }
    const std::map<std::pair<long, std::string>, std::string> wanted = {
        {{2, "[ -n \"word\" ]"}, n + "/0"},
        {{4, "[ \"a\tb\" != '' ]"}, n + "/0"},
        {{4, "[ -z \"\" ]"}, n + "/0"},
        {{6, "[ 1 = 2 ]"}, "0/" + n},
    };
    EXPECT_EQ(seen, wanted);
  }
  const std::string text = read_file(dir / "cov.info");
  EXPECT_NE(text.find("\nDA:4,2\n"), std::string::npos) << text;
  EXPECT_NE(text.find(",[ \"a\\tb\" != '' ]\n"), std::string::npos) << text;
  run_result report = traced({"--report", "cov.info"}, in_dir(dir.path()));
  EXPECT_EQ(report.status, 0);
  for (const std::string& line : {(dir / "k.sh") + ":2: never false (true 2, false 0): [ -n \"word\" ]\n",
                                  (dir / "k.sh") + ":4: never false (true 2, false 0): [ \"a b\" != '' ]\n",
                                  (dir / "k.sh") + ":6: never true (true 0, false 2): [ 1 = 2 ]\n"})
    EXPECT_NE(report.out.find(line), std::string::npos) << line << report.out;
}

// ---- the texts of bash -c

// A bash that a traced script starts with -c, also through env, in a
// pipeline and in a command substitution, counts its tests where its text
// is written: the quoted word of the command, or the value of an
// assignment the text came from; a function that the text defines, too.
// A text written nowhere counts at the command's line by its text; an eval
// in the text, at the command's line where that shows its test; and
// cond-trace's own -c text is in no file and counts nowhere.
TEST(CommandTexts, CountWhereTheyAreWritten) {
  temp_dir dir;
  write_file(dir / "c.sh",
             "bash -c '[ -n one ]\n"
             "[ -z two ] || f() { [ -n in-f ]; }\n"
             "f'\n"
             "cmd='[ -n from-a-word ]'\n"
             "bash -c \"$cmd\"\n"
             "env bash -c '[ -n via-env ]'\n"
             "echo x | bash -c '[ -n piped ]'\n"
             "y=$(bash -c '[ -n in-a-substitution ] && echo y')\n"
             "bash -c \"$(printf '[ -n %s ]' made)\"\n"
             "bash -c 'eval \"[ -n nested ]\"'\n");
  run_result r = traced({"--coverage=cov.info", "c.sh"}, in_dir(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<site_place, written_site> sites = sites_of(read_file(dir / "cov.info"));
  std::map<site_place, written_site> placed;
  std::map<long, std::string> by_text;  // line: the text of a site keyed by it
  for (const auto& [p, s] : sites) {
    if (std::get<2>(p) >= 1000000)
      by_text[std::get<1>(p)] = s.text;
    else
      placed[p] = {s.true_count, s.false_count, ""};
  }
  EXPECT_EQ(placed, expected(dir.path(),
                             {
                                 {"c.sh", 1, 9, "1", "0"},
                                 {"c.sh", 2, 0, "0", "1"},
                                 {"c.sh", 2, 20, "1", "0"},
                                 {"c.sh", 4, 5, "1", "0"},
                                 {"c.sh", 6, 13, "1", "0"},
                                 {"c.sh", 7, 18, "1", "0"},
                                 {"c.sh", 8, 13, "1", "0"},
                                 {"c.sh", 10, 15, "1", "0"},
                             }))
      << shown(sites);
  EXPECT_EQ(by_text, (std::map<long, std::string>{{9, "[ -n made ]"}})) << shown(sites);
  run_result top = traced({"--coverage=top.info", "-c", "[ -n top ]"}, in_dir(dir.path()));
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(read_file(dir / "top.info"), "");
}

// ---- eval stays bash's

// What a script sees of eval under --coverage is what it sees untraced:
// set -e inside a condition, the records that type, help and enable show,
// POSIX mode's special built-in, return through eval, errors and status.
TEST(EvalTexts, EvalIsBashsOwn) {
  temp_dir dir;
  const std::vector<std::string> scripts = {
      "set -e; if eval false; then :; fi; eval false || echo caught; echo survived",
      "type eval; type -t eval; help -d eval; enable -a | grep -c -x 'enable eval'",
      "enable -d eval; echo $?",
      "set -o posix; x=1 eval :; echo \"x=$x\"",
      "f() { eval 'return 3'; echo not here; }; f; echo $?",
      "eval '('; echo $?; eval -x; echo $?; builtin eval 'echo builtin'; command eval 'echo command'",
      "g() { eval \"$1\"; }; g '[ -n a ] && echo yes'; echo \"${FUNCNAME[*]-none} $LINENO\"",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    run_result plain = untraced({"-c", script}, in_dir(dir.path()));
    run_result r = traced({"--coverage=cov.info", "-c", script}, in_dir(dir.path()));
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err.substr(0, r.err.rfind("cond-trace: ")), plain.err);
  }
}

}  // namespace
