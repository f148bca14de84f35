// The scripts that take arguments say how to call them when called
// without: their usage line on standard error, and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"

namespace {

TEST(Scripts, UsageLineWithoutArguments) {
  const std::vector<std::string> scripts = {
      "cross-test.sh",
      "fresh-debian.sh",
      "fuzz-target.sh",
      "own-tmp.sh",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    run_options options;
    options.argv0 = "bash";
    options.env = {"PATH=/usr/bin:/bin"};
    run_result r = run_program("/bin/bash", {std::string(COND_SCRIPTS_DIR) + "/" + script}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Usage: scripts/" + script + " ", 0), 0u) << r.err;
  }
}

}  // namespace
