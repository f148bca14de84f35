// cond-trace's coverage of real bash scripts: the launcher, the tracing
// loadable and the coverage program installed into a prefix of their own
// under /tmp (bin/, lib/bash/, lib/cond/), scripts run through it, and
// the coverage file compared byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"

namespace {

class coverage_prefix {
 public:
  coverage_prefix() : dir_("/tmp") {
    for (const char* sub : {"/bin", "/lib", "/lib/bash", "/lib/cond"})
      mkdir((dir_.path() + sub).c_str(), 0755);
    install(COND_TRACE_LAUNCHER, "/bin/cond-trace");
    install(COND_TRACE_LOADABLE, "/lib/bash/cond-trace");
    install(COND_TRACE_STARTUP, "/lib/bash/cond-trace.bash");
    install(COND_TRACE_COVERAGE, "/lib/cond/cond-trace-coverage");
  }
  std::string launcher() const { return dir_ / "bin/cond-trace"; }
  std::string program() const { return dir_ / "lib/cond/cond-trace-coverage"; }

 private:
  void install(const std::string& from, const std::string& to) {
    const std::string target = dir_.path() + to;
    run_result r = run_program("/bin/cp", {from, target}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    chmod(target.c_str(), 0755);
  }
  temp_dir dir_;
};

const coverage_prefix& prefix() {
  static const coverage_prefix installed;
  return installed;
}

run_options in_dir(const std::string& dir, std::vector<std::string> env = {}) {
  run_options options;
  env.push_back("PATH=/usr/bin:/bin");
  options.env = env;
  options.in_child = [dir] {
    if (chdir(dir.c_str()) != 0) fail_child_setup("chdir");
  };
  return options;
}

std::string contents(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(none)";
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// A run of the words through the launcher in dir with coverage into FILE
// (dir/cov.info), the files under dir counted.
run_result covered(const std::string& dir, const std::vector<std::string>& words) {
  const std::string sites = dir + "/.sites";
  mkdir(sites.c_str(), 0700);
  run_options options =
      in_dir(dir, {"COND_TRACE_COVERAGE_DIR=" + sites, "COND_TRACE_COVERAGE_PATHS=+" + dir});
  options.argv0 = "cond-trace";
  std::vector<std::string> all = {"-o", "/dev/null"};
  all.insert(all.end(), words.begin(), words.end());
  run_result r = run_program(prefix().launcher(), all, options);
  run_result merged = run_program(prefix().program(), {"--merge", dir + "/cov.info", sites}, in_dir(dir));
  EXPECT_EQ(merged.status, 0) << merged.err;
  run_program("/bin/rm", {"-rf", sites});
  return r;
}

// The places a test can stand: a loop, a function, a sourced file, a
// subshell, a command substitution, a child bash script, two tests on one
// line, a test continued on the next line, and a malformed one.
TEST(Coverage, CountsEveryKindOfPlace) {
  temp_dir dir;
  write_file(dir / "main.sh",
             "x=\n"
             "[ -n \"$x\" ] && echo set\n"
             "for i in 1 2 3; do [ $i -eq 2 ] && echo two; done\n"
             "f() {\n"
             "  [ \"$1\" = a ] || [ \"$1\" = b ]\n"
             "}\n"
             "f a; f b; f c\n"
             ". ./lib.sh\n"
             "( [ sub = shell ] )\n"
             "bash child.sh one\n"
             "[ x == x ] 2>/dev/null\n"
             "y=$( [ -d / ] && echo dir )\n"
             "[  -f main.sh  ]   &&  [ -f nothere ]\n"
             "[ -n \"a\" -a \\\n"
             "  -n \"b\" ]\n");
  write_file(dir / "lib.sh", "[ -s main.sh ] && :\n");
  write_file(dir / "child.sh", "test \"$#\" -eq 1\n");
  run_result r = covered(dir.path(), {"main.sh"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "two\n");
  EXPECT_EQ(contents(dir / "cov.info"),
            "TN:\nSF:" + (dir / "child.sh") +
                "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n"
                "TN:\nSF:" +
                (dir / "lib.sh") +
                "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n"
                "TN:\nSF:" +
                (dir / "main.sh") +
                "\n"
                "BRDA:2,0,0,0\nBRDA:2,0,1,1\n"
                "BRDA:3,19,0,1\nBRDA:3,19,1,2\n"
                "BRDA:5,2,0,1\nBRDA:5,2,1,2\nBRDA:5,18,0,1\nBRDA:5,18,1,1\n"
                "BRDA:9,2,0,0\nBRDA:9,2,1,1\n"
                "BRDA:11,0,0,0\nBRDA:11,0,1,0\nBRDA:11,0,2,1\n"
                "BRDA:12,5,0,1\nBRDA:12,5,1,0\n"
                "BRDA:13,0,0,1\nBRDA:13,0,1,0\nBRDA:13,23,0,0\nBRDA:13,23,1,1\n"
                "BRDA:14,0,0,1\nBRDA:14,0,1,0\n"
                "BRF:21\nBRH:13\n"
                "DA:2,1\nDA:3,3\nDA:5,3\nDA:9,1\nDA:11,1\nDA:12,1\nDA:13,1\nDA:14,1\n"
                "LF:8\nLH:8\nend_of_record\n");
}

// What a bash counted before it went on as another program or was killed
// is in FILE: its counts are in its site file as they are made.
TEST(Coverage, ExecAndKillLoseNothing) {
  temp_dir dir;
  write_file(dir / "execs.sh", "[ -n go ] && exec bash next.sh\n");
  write_file(dir / "next.sh", "[ -z go ] || kill -KILL $$\n");
  run_result r = covered(dir.path(), {"execs.sh"});
  EXPECT_EQ(r.signal, SIGKILL);
  std::string text = contents(dir / "cov.info");
  EXPECT_NE(text.find("SF:" + (dir / "execs.sh") + "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SF:" + (dir / "next.sh") + "\nBRDA:1,0,0,0\nBRDA:1,0,1,1\n"), std::string::npos)
      << text;
}

// A bats suite run under cond-trace: the script under test is counted,
// and none of bats' own files, nor its copies of the test file.
TEST(Coverage, BatsOwnFilesAreNotCounted) {
  if (access("/usr/bin/bats", X_OK) != 0)
    GTEST_SKIP() << "Debian's bats is not installed (scripts/setup-deps.sh tests)";
  temp_dir dir;
  write_file(dir / "tool.sh", "#!/bin/bash\nif [ \"$1\" = on ]; then echo on; else echo off; fi\n", 0755);
  write_file(dir / "tool.bats",
             "@test \"on\" {\n"
             "  run \"$BATS_TEST_DIRNAME/tool.sh\" on\n"
             "  [ \"$output\" = on ]\n"
             "}\n"
             "@test \"off\" {\n"
             "  run \"$BATS_TEST_DIRNAME/tool.sh\"\n"
             "  [ \"$output\" = off ]\n"
             "}\n");
  run_result r = covered(dir.path(), {"/usr/bin/bats", "tool.bats"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1..2\nok 1 on\nok 2 off\n");
  EXPECT_EQ(contents(dir / "cov.info"), "TN:\nSF:" + (dir / "tool.sh") +
                                            "\nBRDA:2,3,0,1\nBRDA:2,3,1,1\nBRF:2\nBRH:2\nDA:2,2\nLF:1\nLH:1\n"
                                            "end_of_record\n");
}

}  // namespace
