// The coverage file's parts in this process: the tracefile's reader and
// writer, the folding of counts, and the placing of a test on its line.
// Long paths, many sites and huge counts go through them here, so that the
// sanitizers see every list and buffer grow.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/tracefile.h"
#include "written_tracefile.h"

namespace {

struct read_result {
  tracefile_result result;
  tracefile_fault fault;
  int functions;
};

read_result read_into(coverage* c, const std::string& text) {
  read_result r{};
  r.result = read_tracefile(c, text.data(), text.size(), &r.fault, &r.functions);
  return r;
}

// What reading and writing back makes of the text, as a merge writes it:
// folded, its lines' hits settled.
std::string rewritten(const std::string& text) {
  coverage c{};
  read_result r = read_into(&c, text);
  EXPECT_EQ(r.result, tracefile_read)
      << "line " << r.fault.line << ": " << (r.fault.reason ? r.fault.reason : "");
  fold_coverage(&c);
  settle_line_hits(&c);
  std::string out = written_tracefile(c);
  release_coverage(&c);
  return out;
}

// A site that went both ways, one that was malformed besides, one that
// never ran, and one that its line does not show, with its text (every
// kind of escape in it); the lines' checksums.
const char two_files[] =
    "TN:\n"
    "SF:/src/a.sh\n"
    "BRDA:3,0,0,2\n"
    "BRDA:3,0,1,0\n"
    "BRDA:3,14,0,0\n"
    "BRDA:3,14,1,1\n"
    "#malformed:3,14,4\n"
    "BRF:4\n"
    "BRH:2\n"
    "DA:3,3\n"
    "#checksum:3,mixed\n"
    "LF:1\n"
    "LH:1\n"
    "end_of_record\n"
    "TN:\n"
    "SF:/src/b.sh\n"
    "BRDA:1,0,0,-\n"
    "BRDA:1,0,1,-\n"
    "BRDA:2,1000123,0,1\n"
    "BRDA:2,1000123,1,0\n"
    "#text:2,1000123,[ -n \"a\\nb\" ] \\\\ \\r\\t\\x01\\x7f\n"
    "BRF:4\n"
    "BRH:1\n"
    "DA:1,0\n"
    "#checksum:1,Q2hlY2tzdW0\n"
    "DA:2,1\n"
    "LF:2\n"
    "LH:1\n"
    "end_of_record\n";

TEST(Tracefile, WritesWhatItReads) { EXPECT_EQ(rewritten(two_files), two_files); }

// What lcov writes when it merges such files, and what its users may
// leave: test names, empty function summaries, checksums, comments, blank
// lines, "\r\n", the records in another order and a last line without its
// end; and cond-trace's earlier form, whose malformed counts were branch 2
// (one that never ran among them), counted among the line's hits, and
// whose checksums were on the DA lines, which is written in the new form.
TEST(Tracefile, ReadsWhatLcovWrites) {
  const std::string lcov_form =
      "# a comment of lcov's\n"
      "TN:suite one\r\n"
      "SF:/src/b.sh\r\n"
      "FNF:0\r\n"
      "FNH:0\r\n"
      "BRDA:1,0,1,-\r\n"
      "BRDA:1,0,0,-\r\n"
      "BRDA:1,0,2,-\r\n"
      "BRDA:2,1000123,0,1\r\n"
      "BRDA:2,1000123,1,0\r\n"
      "#text:2,1000123,[ -n \"a\\nb\" ] \\\\ \\r\\t\\x01\\x7f\r\n"
      "BRF:2\r\n"
      "BRH:0\r\n"
      "DA:1,0,Q2hlY2tzdW0\r\n"
      "DA:2,1\r\n"
      "LF:1\r\n"
      "LH:0\r\n"
      "end_of_record\r\n"
      "\n"
      "TN:\n"
      "SF:/src/a.sh\n"
      "VER:1\n"
      "BRDA:3,14,2,4\n"
      "BRDA:3,0,0,2\n"
      "BRDA:3,0,1,0\n"
      "BRDA:3,14,0,0\n"
      "BRDA:3,14,1,1\n"
      "DA:3,5,mixed\n"
      "end_of_record";
  EXPECT_EQ(rewritten(lcov_form), two_files);
}

// Two inputs of one line keep its checksum where they agree or only one
// has it, and take "mixed" where their texts differ, each input's in
// either form; malformed counts add up as any branch does, the old form's
// and the new one's alike, and once the hits are settled they are no hits
// of their line; a line without sites keeps its hits.
TEST(Tracefile, FoldKeepsChecksumsAndMalformedCounts) {
  coverage c{};
  const std::string first = "SF:/a\nBRDA:1,0,2,2\nDA:1,2,AAA\nDA:2,1,BBB\nDA:3,1\nend_of_record\n";
  const std::string second =
      "SF:/"
      "a\nBRDA:1,0,0,0\nBRDA:1,0,1,0\n#malformed:1,0,3\nDA:1,3\n#checksum:1,AAA\nDA:2,1\n#checksum:2,CCC\n"
      "DA:3,1\n#checksum:3,DDD\nend_of_record\n";
  ASSERT_EQ(read_into(&c, first).result, tracefile_read);
  ASSERT_EQ(read_into(&c, second).result, tracefile_read);
  fold_coverage(&c);
  settle_line_hits(&c);
  EXPECT_EQ(written_tracefile(c),
            "TN:\nSF:/a\nBRDA:1,0,0,0\nBRDA:1,0,1,0\n#malformed:1,0,5\nBRF:2\nBRH:0\n"
            "DA:1,0\n#checksum:1,AAA\nDA:2,2\n#checksum:2,mixed\nDA:3,2\n#checksum:3,DDD\nLF:3\nLH:2\n"
            "end_of_record\n");
  release_coverage(&c);
}

// Two inputs for one place add up; a block that ran in one of them has
// run; counts too large saturate instead of wrapping.
TEST(Tracefile, FoldAddsUpAndSaturates) {
  coverage c{};
  const std::string first =
      "SF:/a\nBRDA:1,0,0,-\nBRDA:1,0,1,-\nBRDA:2,0,0,18446744073709551610\nDA:1,0\nDA:2,7\nend_of_record\n";
  const std::string second =
      "SF:/a\nBRDA:1,0,0,3\nBRDA:1,0,1,0\nBRDA:2,0,0,99999999999999999999\nDA:1,3\nDA:2,1\nend_of_record\n";
  ASSERT_EQ(read_into(&c, first).result, tracefile_read);
  ASSERT_EQ(read_into(&c, second).result, tracefile_read);
  fold_coverage(&c);
  EXPECT_EQ(written_tracefile(c),
            "TN:\nSF:/a\n"
            "BRDA:1,0,0,3\nBRDA:1,0,1,0\nBRDA:2,0,0,18446744073709551615\n"
            "BRF:3\nBRH:2\n"
            "DA:1,3\nDA:2,8\n"
            "LF:2\nLH:2\n"
            "end_of_record\n");
  release_coverage(&c);
}

TEST(Tracefile, EmptyIsNoRecords) {
  EXPECT_EQ(rewritten(""), "");
  EXPECT_EQ(rewritten("TN:\n\n"), "");
}

TEST(Tracefile, OtherToolsFunctionsAreNoted) {
  coverage c{};
  read_result r = read_into(&c, "SF:/a\nFN:3,check\nFNDA:2,check\nFNF:1\nFNH:1\nDA:3,2\nend_of_record\n");
  EXPECT_EQ(r.result, tracefile_read);
  EXPECT_EQ(r.functions, 1);
  release_coverage(&c);
}

// Where a text stops being a tracefile, and why.
TEST(Tracefile, SaysWhereItIsNone) {
  struct fault_case {
    std::string text;
    uint64_t line;
    std::string reason;
  };
  const std::vector<fault_case> cases = {
      {"#!/bin/bash\necho hi\n", 2, "not a line of a tracefile"},
      {"#!/bin/bash\n# only comments\n\n", 1, "not a line of a tracefile"},
      {"SF:/a\n#malformed:1,0\nend_of_record\n", 2, "a malformed count needs a line, a block and a count"},
      {"SF:/a\n#malformed:1,0,x\nend_of_record\n", 2, "a malformed count needs a line, a block and a count"},
      {"#malformed:1,0,1\n", 1, "a line outside a record (no SF before it)"},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0\0",
                   9),
       1, "not a line of a tracefile"},
      {"SF:/a\nXY:3\nend_of_record\n", 2, "not a line of a tracefile"},
      {"SF:/a\nSF:/b\n", 2, "SF inside a record (its end_of_record is missing)"},
      {"SF:\n", 1, "SF names no file"},
      {"SF:/a\r\r\nend_of_record\n", 1, "SF names a file with a carriage return"},
      {"TN:\nBRDA:1,0,0,1\n", 2, "a line outside a record (no SF before it)"},
      {"end_of_record\n", 1, "end_of_record outside a record"},
      {"SF:/a\nBRDA:1,0\nend_of_record\n", 2, "a BRDA line needs a line, a block, a branch and a count"},
      {"SF:/a\nBRDA:99999999999999999999,0,0,1\n", 2,
       "a BRDA line needs a line, a block, a branch and a count"},
      {"SF:/a\nBRDA:1,0,0,x\n", 2, "a branch's count is a number or \"-\""},
      {"SF:/a\nBRDA:1,0,0,5x\n", 2, "a branch's count is a number or \"-\""},
      {"SF:/a\nBRDA:1,0,3,1\n", 2, "branches of a test are 0 (true), 1 (false) and 2 (malformed)"},
      {"SF:/a\nDA:1\n", 2, "a DA line needs a line and a count"},
      {"SF:/a\nDA:1,2x\n", 2, "a DA line needs a line and a count"},
      {"SF:/a\nDA:1,2,\nend_of_record\n", 2, "a line's checksum is one word"},
      {"SF:/a\nDA:1,2,ab,cd\nend_of_record\n", 2, "a line's checksum is one word"},
      {"SF:/a\nDA:1,2,ab\r\r\nend_of_record\n", 2, "a line's checksum is one word"},
      {std::string("SF:/a\nDA:1,2,a\0b\nend_of_record\n", 28), 2, "a line's checksum is one word"},
      {"SF:/a\n#checksum:x,AAA\nend_of_record\n", 2, "a checksum needs a line and a checksum"},
      {"SF:/a\n#checksum:1\nend_of_record\n", 2, "a line's checksum is one word"},
      {"SF:/a\n#checksum:1,A B\nend_of_record\n", 2, "a line's checksum is one word"},
      {"#checksum:1,AAA\n", 1, "a line outside a record (no SF before it)"},
      {"SF:/a\n#text:1,0\nend_of_record\n", 2, "a site's text needs a line, a block and the text"},
      {"SF:/a\n#text:1,0,\nend_of_record\n", 2, "a site's text is escaped as cond-trace escapes it"},
      {"SF:/a\n#text:1,0,a\\\nend_of_record\n", 2, "a site's text is escaped as cond-trace escapes it"},
      {"SF:/a\n#text:1,0,a\\q\nend_of_record\n", 2, "a site's text is escaped as cond-trace escapes it"},
      {"SF:/a\n#text:1,0,\\x0\nend_of_record\n", 2, "a site's text is escaped as cond-trace escapes it"},
      {"SF:/a\n#text:1,0,\\xA0\nend_of_record\n", 2, "a site's text is escaped as cond-trace escapes it"},
      {"SF:/a\n#text:1,0,a\\x00\nend_of_record\n", 2, "a site's text is escaped as cond-trace escapes it"},
      {"#text:1,0,a\n", 1, "a line outside a record (no SF before it)"},
      {"SF:/a\nLF:many\n", 2, "a summary line needs a number"},
      {"SF:/a\nDA:1,2\n", 2, "the last record has no end_of_record"},
  };
  for (const fault_case& f : cases) {
    SCOPED_TRACE(f.text);
    coverage c{};
    read_result r = read_into(&c, f.text);
    EXPECT_EQ(r.result, tracefile_not);
    EXPECT_EQ(r.fault.line, f.line);
    EXPECT_EQ(r.fault.reason != nullptr ? r.fault.reason : "", f.reason);
    release_coverage(&c);
  }
}

// A path longer than the text's buffer and than a block of kept strings,
// and tens of thousands of sites over a few files, through the writer's
// flushes and the lists' growth.
TEST(Tracefile, LongPathsAndManySites) {
  const std::string long_path = "/" + std::string(100000, 'p') + "/x.sh";
  std::string text = "TN:\nSF:" + long_path +
                     "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n";
  EXPECT_EQ(rewritten(text), text);

  std::string many;
  const int sites = 30000;
  for (const char* file : {"/src/one.sh", "/src/three.sh", "/src/two.sh"}) {
    many += std::string("TN:\nSF:") + file + "\n";
    for (int line = 1; line <= sites; ++line) {
      many += "BRDA:" + std::to_string(line) + ",0,0," + std::to_string(line) + "\n";
      many += "BRDA:" + std::to_string(line) + ",0,1,0\n";
    }
    many += "BRF:" + std::to_string(2 * sites) + "\nBRH:" + std::to_string(sites) + "\n";
    for (int line = 1; line <= sites; ++line)
      many += "DA:" + std::to_string(line) + "," + std::to_string(line) + "\n";
    many += "LF:" + std::to_string(sites) + "\nLH:" + std::to_string(sites) + "\nend_of_record\n";
  }
  EXPECT_EQ(rewritten(many), many);
}

// The block of a test on its line: the column where the shell's printed
// text starts.
TEST(SiteColumn, WhereTheTextStarts) {
  struct column_case {
    std::string line;
    std::string text;
    uint64_t block;
  };
  const std::vector<column_case> cases = {
      {"[ -f \"$conf\" ] || die", "[ -f \"$conf\" ]", 0},
      {"x=1; [ -n \"$x\" ]", "[ -n \"$x\" ]", 5},
      {"[ a ] && [ b ]", "[ b ]", 9},
      {"\tif [  -f a  ]; then", "[ -f a ]", 4},     // blanks of any width
      {"[ x ]>/dev/null", "[ x ] > /dev/null", 0},  // none where the shell printed one
      {"cond x 2>&1 </dev/null", "cond x 2>&1 < /dev/null", 0},
      {"FOO=1 test -z \"$FOO\"", "FOO=1 test -z \"$FOO\"", 0},
      {"[ -n \"$a\" -a \\", "[ -n \"$a\" -a -n \"$b\" ]", 0},  // continued behind a backslash
      {"while [ \"$a\" = \"x", "[ \"$a\" = \"x\ny\" ]", 6},    // continued inside quotes
      {"mytest -n x; test -n x", "test -n x", 13},             // a word's start wins
      {"echo mytest -n x", "test -n x", 7},                    // else the first place
      {"[ a ] || [ a ]", "[ a ]", 0},                          // one text, one site
      {"y=$( [ -d / ] && echo d )", "[ -d / ]", 5},
  };
  for (const column_case& c : cases) {
    SCOPED_TRACE(c.line + " | " + c.text);
    EXPECT_EQ(site_block(c.line.data(), c.line.size(), c.text.c_str()), c.block);
  }
}

// A text its line does not show takes a block above every column, the
// same for the same text and another for another.
TEST(SiteColumn, UnplacedTexts) {
  const std::string line = "trap 'cleanup' EXIT";
  uint64_t a = site_block(line.data(), line.size(), "[ -f lock ]");
  uint64_t b = site_block(line.data(), line.size(), "[ -d tmp ]");
  EXPECT_GE(a, unplaced_block);
  EXPECT_GE(b, unplaced_block);
  EXPECT_NE(a, b);
  EXPECT_EQ(site_block(nullptr, 0, "[ -f lock ]"), a);
  EXPECT_EQ(block_column(a), -1);
  EXPECT_EQ(block_column(17), 17);
  EXPECT_GE(site_block("[ x ]", 0, "[ x ]"), unplaced_block);  // an empty line
}

}  // namespace
