// The shell's memory stays flat over many calls of the built-in: answers,
// diagnostics (also deep inside a nesting), the version line, vectors and
// nestings longer than the built-in's inline storage, and now and then a
// nesting deeper than the grammar's, which takes (and keeps) a heap block. The resident size
// after N rounds and after 10 N more must be the same but for a generous
// slack: a leak check, not a measurement.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "bash_host.h"
#include "run.h"

namespace {

TEST(Memory, FlatOverManyCalls) {
  const std::string script = R"script(enable -f "$0" cond '[' || exit 9
deep=(); for ((i = 0; i < 100; i++)); do deep+=('('); done; deep+=(x)
for ((i = 0; i < 100; i++)); do deep+=(')'); done
bad=("${deep[@]}" y)
deeper=(); for ((i = 0; i < 1500; i++)); do deeper+=('('); done; deeper+=(x)
for ((i = 0; i < 1500; i++)); do deeper+=(')'); done
deeper_bad=("${deeper[@]}" y)
resident() { while read -r key value unit; do case $key in VmRSS:) echo "$value" ;; esac; done < /proc/$$/status; }
rounds() {
  for ((i = 0; i < $1; i++)); do
    cond x = x; cond x y 2>/dev/null; cond "${deep[@]}"; cond "${bad[@]}" 2>/dev/null
    cond --version >/dev/null; [ -r / -a -x / ]; [ x 2>/dev/null; cond 1 -eq a 2>/dev/null
    if ((i % 50 == 0)); then cond "${deeper[@]}" || exit 8; cond "${deeper_bad[@]}" 2>/dev/null; fi
  done
}
rounds "$1"; resident; rounds "$(($1 * 10))"; resident
)script";
  const int rounds = 1000;  // 8 calls each, 2 more every 50th: 88,440 calls in all
  run_result r = run_bash_script(script, {std::to_string(rounds)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream in(r.out);
  long first = 0, last = 0;
  ASSERT_TRUE(in >> first >> last) << r.out;
  EXPECT_LT(last - first, 512) << "resident size grew from " << first << " kB to " << last << " kB";
}

}  // namespace
