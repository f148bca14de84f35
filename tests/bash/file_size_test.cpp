// The built-in's output over the file-size limit. A write beyond the limit
// raises SIGXFSZ, whose default action would end the shell with the call:
// the built-in answers "write error" and status 1 instead, and the shell
// goes on with its signal state as it was. The program started from the
// same shell keeps the default and is ended alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bash_host.h"
#include "expect_run.h"
#include "run.h"

namespace {

// Some runners start their children with SIGXFSZ ignored, and a shell
// cannot reset a signal it was started ignoring: the child sets the
// default before bash starts.
run_options with_default_xfsz() {
  run_options options;
  options.env = {"COND_PROGRAM=" + cond_binary(), "XFSZ=" + std::to_string(SIGXFSZ)};
  options.in_child = [] {
    sigset_t xfsz;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    if (signal(SIGXFSZ, SIG_DFL) == SIG_ERR || sigprocmask(SIG_UNBLOCK, &xfsz, nullptr) != 0)
      fail_child_setup("SIGXFSZ to its default");
  };
  return options;
}

class FileSizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/cond-xfsz-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir = dir_template;
    file = dir + "/out";
  }
  void TearDown() override {
    unlink(file.c_str());
    rmdir(dir.c_str());
  }
  std::string contents() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string dir, file;
};

// The file is "$1", filled with "$2" zero bytes before the limit of "$3"
// blocks of 1024 bytes applies; "$4" is the command. The shell's state of
// SIGXFSZ (pending, blocked, ignored, caught) is read from its own status
// file, without a child, before and after; bash changes the state of other
// signals by itself meanwhile.
const std::string over_the_limit = R"sh(enable -f "$0" cond || exit 9
xfsz_state() {
  local name value
  state=
  while read -r name value; do
    case $name in
      SigPnd:|ShdPnd:|SigBlk:|SigIgn:|SigCgt:) state+="$name$(( (0x$value >> (XFSZ - 1)) & 1 )) " ;;
    esac
  done </proc/$$/status
}
xfsz_state; before=$state
head -c "$2" /dev/zero >"$1"
ulimit -f "$3"
eval "$4"; echo "status $?"
xfsz_state
[[ $state == "$before" ]] || echo "SIGXFSZ before: $before, after: $state"
echo alive)sh";

TEST_F(FileSizeLimit, WriteOverTheLimitIsAWriteError) {
  const std::string help = run_cond({"--help"}).out;
  ASSERT_GT(help.size(), 1024U);
  struct limit_case {
    const char* command;
    int prefill;  // bytes in the file before the limit applies
    int blocks;   // the limit, in blocks of 1024 bytes
    std::string err;
    std::string left;  // what the file holds afterwards
  };
  const std::string zeros(1024, '\0');
  const limit_case cases[] = {
      {R"(cond --version >"$1")", 0, 0, "cond: write error\n", ""},
      {R"(cond --version >>"$1")", 1024, 1, "cond: write error\n", zeros},
      // The first 1024 bytes go through in a short write; the next write fails.
      {R"(cond --help >>"$1")", 0, 1, "cond: write error\n", help.substr(0, 1024)},
      {R"([ --help >>"$1")", 0, 0, "[: write error\n", ""},
      // A diagnostic, and the write error after it, both into the limited file.
      {R"(cond 1 -eq x 2>"$1")", 0, 0, "", ""},
      {R"(cond 1 -eq x 2>>"$1")", 1024, 1, "", zeros},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + std::string(", limit ") + std::to_string(c.blocks));
    std::string command = c.command;
    if (command[0] == '[') command = "enable -f \"$0\" '[' || exit 9; " + command;
    run_result r =
        run_bash_script(over_the_limit, {file, std::to_string(c.prefill), std::to_string(c.blocks), command},
                        with_default_xfsz());
    EXPECT_EQ(r.signal, 0) << "the shell was ended by signal " << r.signal;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status 1\nalive\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(contents(), c.left);
  }
}

// The same write from the program the shell starts: SIGXFSZ ends it, and
// the shell reports that and goes on.
TEST_F(FileSizeLimit, ProgramKeepsTheDefault) {
  run_result r =
      run_bash_script(over_the_limit, {file, "0", "0", R"((exec -a cond "$COND_PROGRAM" --version >"$1"))"},
                      with_default_xfsz());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "status " + std::to_string(128 + SIGXFSZ) + "\nalive\n");
  EXPECT_EQ(contents(), "");
}

}  // namespace
