// The shell's memory stays flat over many calls of the built-in: answers,
// diagnostics (also deep inside a nesting), the version line, vectors and
// nestings longer than the built-in's inline storage, and now and then a
// nesting deeper than the grammar's, which takes a heap block. The resident
// size after N rounds and after 10 N more must be the same but for a
// generous slack: a leak check, not a measurement.
//
// Each heap block a call takes (for a nesting deeper than the grammar's
// inline slots, for a long list of supplementary groups) goes back before
// the call returns, so that a long-lived shell does not keep the largest
// call's memory, and nothing is left when the built-in is unloaded. The
// allocator shim (allocation_probe.cpp) reports those blocks as they come
// and go, among the script's own lines.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "bash_host.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"

#ifndef COND_ALLOCATION_PROBE
#error "COND_ALLOCATION_PROBE must name the allocator shim"
#endif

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

// 3,333 open parentheses and as many closing ones: 6,668 entries with the
// name, and one slot byte for each. 1,111 groups: 4,444 bytes.
constexpr unsigned long nesting_block = 6668;
constexpr unsigned long group_block = 1111 * sizeof(gid_t);

TEST(Memory, BlocksGoBackAsEachCallEnds) {
  temp_dir dir;
  const std::string foreign = dir / "foreign";
  ASSERT_NO_FATAL_FAILURE(write_file(foreign, "", 0644));
  // A file of another owner and group without execute bits: "-x" by root
  // decides by the group list there.
  const bool groups_reached = geteuid() == 0 && chown(foreign.c_str(), 54321, 54321) == 0;
  run_options options;
  options.env = {
      "LD_PRELOAD=" COND_ALLOCATION_PROBE, "COND_TEST_PROBE_FD=1",
      "COND_TEST_WATCHED_SIZES=" + std::to_string(nesting_block) + "," + std::to_string(group_block)};
  if (groups_reached) {
    std::vector<unsigned> groups;
    for (unsigned g = 20000; g < 21111; ++g) groups.push_back(g);
    options.ids = run_ids{0, 0, 0, 0, groups};
  }
  run_result r = run_bash_script(R"(
deep=(); for ((i = 0; i < 3333; i++)); do deep+=('('); done; deep+=(x)
for ((i = 0; i < 3333; i++)); do deep+=(')'); done
for cycle in 1 2 3; do
  enable -f "$0" cond || exit 9
  cond "${deep[@]}" || exit 8; echo "nesting"
  cond -x "$1" && exit 6; echo "groups"
  enable -d cond || exit 5; echo "unloaded"
done)",
                                 {foreign}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // What the shim reports of a block that goes back within its call.
  auto taken_and_given_back = [](unsigned long size) {
    return "malloc " + std::to_string(size) + "\nfree " + std::to_string(size) + "\n";
  };
  const std::string nesting = taken_and_given_back(nesting_block);
  const std::string groups = groups_reached ? taken_and_given_back(group_block) : "";
  const std::string cycle = nesting + "nesting\n" + groups + "groups\nunloaded\n";
  EXPECT_EQ(r.out, cycle + cycle + cycle);
  if (!groups_reached) GTEST_SKIP() << "not root: the calls ran without a long group list";
}

}  // namespace
