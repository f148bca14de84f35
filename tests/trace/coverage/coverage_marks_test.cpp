// The newer parts of the coverage in this process (also under the
// sanitizers): lcov's line checksums, the exclusion markers, the finder's
// records read into sites that never ran, the scripts under a folder, and
// Cobertura's XML of names that XML cannot take as they are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"
#include "trace/coverage/cobertura.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/exclusions.h"
#include "trace/coverage/found_sites.h"
#include "trace/coverage/line_checksum.h"
#include "trace/coverage/script_files.h"
#include "trace/coverage/source_lines.h"
#include "written_tracefile.h"

namespace {

std::string checksum(const std::string& line) {
  char room[line_checksum_room];
  line_checksum(line.data(), line.size(), room);
  return room;
}

// RFC 1321's own digests, in base64 without padding; a line's end of
// "\r" is no part of it, as genhtml reads a line.
TEST(LineChecksum, KnownDigests) {
  struct digest_case {
    std::string line;
    std::string base64;
  };
  const std::vector<digest_case> cases = {
      {"", "1B2M2Y8AsgTpgAmY7PhCfg"},                // d41d8cd98f00b204e9800998ecf8427e
      {"abc", "kAFQmDzST7DWlj99KOF/cg"},             // 900150983cd24fb0d6963f7d28e17f72
      {"message digest", "+WtpfXy3k41SWi8xqvFh0A"},  // f96b697d7cb7938d525a2f31aaf161d0
      {"abc\r", "kAFQmDzST7DWlj99KOF/cg"},
      {std::string(80, '1'), checksum(std::string(80, '1'))},  // two blocks: the same twice
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "V+30oivjyVWsSdouIQe2eg"},  // 57edf4a22be3c955ac49da2e2107b67a
  };
  for (const digest_case& c : cases) EXPECT_EQ(checksum(c.line), c.base64) << c.line;
}

source_lines loaded(const std::string& path) {
  source_lines s;
  EXPECT_EQ(load_source(&s, path.c_str()), 0);
  return s;
}

// Which lines each marker leaves out, and what of them.
TEST(Exclusions, MarkersAndRanges) {
  temp_dir dir;
  write_file(dir / "s.sh",
             "[ a ]\n"                       // 1
             "[ b ]  # LCOV_EXCL_LINE\n"     // 2
             "[ c ]  # LCOV_EXCL_BR_LINE\n"  // 3
             "# LCOV_EXCL_START\n"           // 4
             "[ d ]\n"                       // 5
             "# LCOV_EXCL_STOP\n"            // 6
             "x  # LCOV_EXCL_BR_START\n"     // 7
             "[ e ]\n"                       // 8
             "# LCOV_EXCL_BR_STOP\n"         // 9
             "# LCOV_EXCL_STARTS\n"          // 10: a longer word holds the marker, as in lcov
             "[ f ]\n");                     // 11
  source_lines s = loaded(dir / "s.sh");
  exclusions e;
  ASSERT_EQ(find_exclusions(s, &e), 0);
  const unsigned both = excluded_sites | excluded_hits;
  const std::vector<unsigned> expected = {
      0, 0, both, excluded_sites, both, both, 0, excluded_sites, excluded_sites, 0, both, both, 0};
  for (uint64_t n = 1; n <= 12; ++n) EXPECT_EQ(excluded(e, n), expected[n]) << "line " << n;
  release_exclusions(&e);
  release_source(&s);
}

struct void_file {
  std::string file;
  std::string why;  // "(unfinished)" for records that stopped
};

void note_void(void* context, const finder_request& request, const char* why) {
  static_cast<std::vector<void_file>*>(context)->push_back(
      {request.file, why != nullptr ? why : "(unfinished)"});
}

std::vector<finder_request> file_requests(const std::vector<std::string>& names) {
  std::vector<finder_request> requests;
  for (const std::string& n : names) requests.push_back({ask_sites, n.c_str(), 0, nullptr});
  return requests;
}

// The finder's records for the files (no texts) added to c, each void
// file noted in voids.
int add_found(coverage* c, const std::string& bytes, const std::vector<finder_request>& files,
              std::vector<void_file>* voids) {
  return add_found_sites(c, bytes.data(), bytes.size(), files.data(), files.size(), note_void, voids, nullptr,
                         nullptr);
}

// The finder's records become sites that never ran, placed on their lines;
// a file's error or a stop before its end mark voids its sites, and every
// file behind a stop is void too.
TEST(FoundSites, RecordsBecomeSitesThatNeverRan) {
  temp_dir dir;
  write_file(dir / "a.sh", "x=1\nif [ -n \"$x\" ]; then :; fi\n");
  write_file(dir / "b.sh", "[ b ]\n");
  const std::string a = dir / "a.sh", b = dir / "b.sh";
  // Records as the finder writes them: a kind, a text and a NUL.
  auto record = [](char kind, const std::string& text) { return kind + text + std::string(1, '\0'); };
  const std::string bytes = record('S', "2") + record('"', "[ -n \"$x\" ]").substr(1) + record('S', "1") +
                            record('[', " -z gone ]") + record('.', "") + record('S', "1") +
                            record('[', " b ]") + record('E', "cannot be parsed: line 1") + record('.', "") +
                            record('S', "1") + record('[', " c ]");
  const std::vector<std::string> names = {a, b, dir / "c.sh", dir / "d.sh"};
  const std::vector<finder_request> files = file_requests(names);
  coverage c{};
  std::vector<void_file> voids;
  ASSERT_EQ(add_found(&c, bytes, files, &voids), 0);
  fold_coverage(&c);
  const std::string text = written_tracefile(c);
  const std::string start = "TN:\nSF:" + a + "\nBRDA:1,";
  ASSERT_EQ(text.rfind(start, 0), 0u) << text;
  EXPECT_GE(std::stoull(text.substr(start.size())), 1000000u) << text;  // its text is not on line 1
  EXPECT_NE(text.find("BRDA:2,3,0,-\nBRDA:2,3,1,-\nBRF:4\nBRH:0\nDA:1,0\nDA:2,0\nLF:2\nLH:0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(b), std::string::npos) << text;
  ASSERT_EQ(voids.size(), 3u);
  EXPECT_EQ(voids[0].file, b);
  EXPECT_EQ(voids[0].why, "cannot be parsed: line 1");
  EXPECT_EQ(voids[1].why, "(unfinished)");
  EXPECT_EQ(voids[2].file, dir / "d.sh");
  release_coverage(&c);

  // Records that do not read stop where they stop: a line that is no
  // number, one past 32 bits, a site without its text.
  for (const std::string& wrong :
       {std::string("Sx\0[ a ]\0.\0", 11), std::string("S4294967296\0[ a ]\0.\0", 20), std::string("S1\0", 3),
        std::string("Q\0.\0", 4)}) {
    coverage d{};
    voids.clear();
    ASSERT_EQ(
        add_found_sites(&d, wrong.data(), wrong.size(), files.data(), 1, note_void, &voids, nullptr, nullptr),
        0);
    EXPECT_EQ(d.branch_count, 0u);
    EXPECT_EQ(voids.size(), 1u);
    release_coverage(&d);
  }
}

// A file's quoted words are kept for the texts of eval and -c, and a
// text's sites by their request, for the placing of texts: neither goes
// into the coverage.
TEST(FoundSites, WordsAndTextsOfEval) {
  temp_dir dir;
  write_file(dir / "t.sh", "[ -n a ] && :\nexpect 'one' '[ -n a ]'\n");
  const std::string file = dir / "t.sh";
  const std::vector<finder_request> requests = {{ask_words, file.c_str(), 0, nullptr},
                                                {ask_text, file.c_str(), 1, "[ -n a ]\n[ -z b ]"}};
  auto record = [](char kind, const std::string& line, const std::string& text) {
    return kind + line + std::string(1, '\0') + text + std::string(1, '\0');
  };
  const std::string end(".\0", 2);
  const std::string bytes = record('S', "1", "[ -n a ]") + record('W', "2", "one") +
                            record('W', "2", "[ -n a ]") + end + record('S', "1", "[ -n a ]") +
                            record('S', "2", "[ -z b ]") + record('W', "9", "not asked") + end;
  coverage c{};
  quoted_words words{};
  text_sites texts{};
  std::vector<void_file> voids;
  ASSERT_EQ(add_found_sites(&c, bytes.data(), bytes.size(), requests.data(), requests.size(), note_void,
                            &voids, &words, &texts),
            0);
  EXPECT_TRUE(voids.empty());
  ASSERT_EQ(words.count, 2u);
  EXPECT_EQ(std::string(words.words[1].value), "[ -n a ]");
  EXPECT_EQ(words.words[1].line, 2u);
  ASSERT_EQ(texts.count, 2u);
  EXPECT_EQ(texts.sites[1].request, 1u);
  EXPECT_EQ(texts.sites[1].line, 2u);
  EXPECT_EQ(std::string(texts.sites[1].text), "[ -z b ]");
  fold_coverage(&c);
  EXPECT_EQ(
      written_tracefile(c),
      "TN:\nSF:" + file + "\nBRDA:1,0,0,-\nBRDA:1,0,1,-\nBRF:2\nBRH:0\nDA:1,0\nLF:1\nLH:0\nend_of_record\n");
  release_text_sites(&texts);
  release_quoted_words(&words);
  release_coverage(&c);
  size_t n = 0;
  char* input = finder_input(requests.data(), requests.size(), &n);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(std::string(input, n), "W" + file + std::string(1, '\0') + "T1" + std::string(1, '\0') + file +
                                       std::string(1, '\0') + "[ -n a ]\n[ -z b ]" + std::string(1, '\0'));
  free(input);
}

// Many sites of many files, through the lists' growth and the kept
// strings' blocks.
TEST(FoundSites, ManySites) {
  temp_dir dir;
  std::vector<std::string> names;
  std::string bytes;
  for (int f = 0; f < 40; ++f) {
    names.push_back(dir / ("f" + std::to_string(f) + ".sh"));
    for (int line = 1; line <= 500; ++line) {
      bytes += "S" + std::to_string(line) + '\0' + "[ -n " +
               std::string(static_cast<size_t>(line % 50), 'v') + " ]";
      bytes += '\0';
    }
    bytes += std::string(".\0", 2);
  }
  const std::vector<finder_request> files = file_requests(names);
  coverage c{};
  std::vector<void_file> voids;
  ASSERT_EQ(add_found(&c, bytes, files, &voids), 0);
  EXPECT_TRUE(voids.empty());
  fold_coverage(&c);
  size_t fresh = 0;
  EXPECT_EQ(count_sites(c, &fresh), 40u * 500u);
  release_coverage(&c);
}

// What a first line makes a script: bash or sh as the interpreter, also
// behind env and its options; or the name.
TEST(ScriptFiles, WhatIsAScript) {
  struct script_case {
    std::string name, first;
    int script;
  };
  const std::vector<script_case> cases = {
      {"/p/x", "#!/bin/bash\n", 1},
      {"/p/x", "#!/bin/sh -e\n", 1},
      {"/p/x", "#! /usr/bin/bash\r\n", 1},
      {"/p/x", "#!/usr/bin/env bash\n", 1},
      {"/p/x", "#!/usr/bin/env -S bash -e\n", 1},
      {"/p/x", "#!/usr/bin/env python3\n", 0},
      {"/p/x", "#!/bin/dash\n", 0},
      {"/p/x", "#!/bin/bashful\n", 0},
      {"/p/x", "# bash\n", 0},
      {"/p/x", "", 0},
      {"/p/x.sh", "", 1},
      {"/p/x.bash", "print('hi')\n", 1},
  };
  for (const script_case& c : cases)
    EXPECT_EQ(looks_like_script(c.name.c_str(), c.first.data(), c.first.size()), c.script)
        << c.name << c.first;
}

// The scripts under roots, each once, sorted; hidden folders, links to
// folders and files that are no scripts left out; a deep tree walked.
TEST(ScriptFiles, FoundUnderRoots) {
  temp_dir dir;
  std::string deep = dir / "p";
  mkdir(deep.c_str(), 0755);
  for (int i = 0; i < 30; ++i) {
    deep += "/d";
    mkdir(deep.c_str(), 0755);
  }
  write_file(deep + "/deep.sh", "");
  mkdir((dir / "p/.hidden").c_str(), 0755);
  write_file(dir / "p/.hidden/x.sh", "");
  write_file(dir / "p/a", "#!/bin/sh\n");
  write_file(dir / "p/b.txt", "#!/usr/bin/perl\n");
  symlink(".", (dir / "p/loop").c_str());
  char* root = realpath((dir / "p").c_str(), nullptr);
  const char* const roots[] = {root, root};
  script_list list = {};
  ASSERT_EQ(find_scripts(roots, 2, nullptr, &list), 0);
  std::vector<std::string> found;
  for (size_t i = 0; i < list.count; ++i) found.push_back(list.paths[i]);
  EXPECT_EQ(found,
            (std::vector<std::string>{std::string(root) + "/a",
                                      std::string(root) + deep.substr((dir / "p").size()) + "/deep.sh"}));
  release_scripts(&list);
  free(root);
}

// Names that XML cannot take as they are: markup characters escaped, a
// byte that is no part of a character and a control character replaced;
// a real XML parser reads it.
TEST(Cobertura, NamesAreValidXml) {
  coverage c{};
  // \xf7 leads no character of UTF-8, whatever follows it.
  const std::string odd = std::string("/p/a&b<c>\"d'\x01\xff") + "\xc3\xa9" + "\xf7\xbf\xbf" + ".sh";
  const char* file = keep_string(&c, odd.data(), odd.size());
  ASSERT_EQ(add_branch(&c, {file, 1, 0, outcome_true, 1, 1, 0}), 0);
  ASSERT_EQ(add_branch(&c, {file, 1, 0, outcome_false, 0, 1, 0}), 0);
  ASSERT_EQ(add_line(&c, {file, 1, 1, nullptr}), 0);
  fold_coverage(&c);
  temp_dir dir;
  const int fd = open((dir / "c.xml").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  cobertura_form form = {"/p", 1700000000000, "cond-trace test"};
  ASSERT_EQ(write_cobertura(fd, c, form), 0);
  close(fd);
  release_coverage(&c);
  std::ifstream in(dir / "c.xml", std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string replaced = "\xef\xbf\xbd";
  EXPECT_NE(xml.find("filename=\"a&amp;b&lt;c&gt;&quot;d&apos;" + replaced + replaced + "\xc3\xa9" +
                     replaced + replaced + replaced + ".sh\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("condition-coverage=\"50% (1/2)\""), std::string::npos) << xml;
  if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  run_result lint = run_program("/usr/bin/xmllint", {"--noout", dir / "c.xml"});
  EXPECT_EQ(lint.status, 0) << lint.err;
}

}  // namespace
