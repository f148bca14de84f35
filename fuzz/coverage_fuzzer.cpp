// Fuzzes cond-trace's coverage on what it reads: coverage files
// (lcov's tracefile), the shared table of sites that a run's bash
// processes count into, the records of the sites that bash's parser found,
// a test's line and text, --fail-under's PERCENT, and the reports of what
// it read, plain and as Cobertura's XML.
//
// Input decoding:
//   byte 0, bits 0-1: 0 a tracefile, 1 a table of sites (four bucket heads
//                     of 4 bytes each, then the arena's bytes, copied to
//                     8-byte aligned memory, its texts' sites placed with
//                     no words), 2 a line and a text (split at the first
//                     NUL byte), 3 a tracefile whose first record names a
//                     file of 70,000 bytes (so that a path passes the
//                     text's buffer and a block of kept strings), the input
//                     going on inside that record
//   byte 0, bit 2:    the report in its brief form, 40 columns wide
//   byte 0, bit 3:    with 1, the finder's records of the sites that bash
//                     found (found_sites.h) instead of a table of sites: a
//                     source text up to the first NUL byte, in a memory
//                     file that the first of the records' files names
//                     (its lines place the sites, its markers exclude
//                     them), then the records; with 2, a --fail-under
//                     PERCENT instead of a line and a text; with 3, the
//                     sites of a text's place among the words of a source
//                     (fuzz_text_places) instead of a tracefile
//   byte 0, bits 4-7: a --fail-under of ten times their value in percent
//                     for the report (none above 10)
//   bytes 1..:        the data
//
// Checks, each a finding when it fails:
//   - a tracefile that reads, folded and written, reads again into the
//     same entries (file, line, block, branch, count, whether it ran, a
//     site's text, a line's hits and checksum),
//     and writing those gives the same bytes: the writer writes what the
//     reader reads and the fold leaves nothing to fold twice;
//   - the folded entries are sorted and unique, and every branch is 0, 1
//     or 2;
//   - the sites placed from a table are branches 0 to 2, and each
//     line's hits are the most true and false answers of a block on it;
//   - a folded tracefile, its lines' hits settled, has no line hit beyond
//     its sites' true and false answers;
//   - a block that is a column names a place where the text's first byte
//     stands on the line;
//   - the report holds no NUL byte and its last line counts the sites
//     there are (those that no exclusion marker leaves out), and says
//     whether the threshold was reached as the count says;
//   - Cobertura's XML of the same is well formed: valid UTF-8 without
//     control characters, every element closed in order, every "&" an
//     entity, no "<" inside an attribute;
//   - found sites never ran: both branches "-", their lines no hits;
//   - a PERCENT that reads lies from 0 to 100, and one site that went
//     both ways of one reaches it;
//   - a text's site is placed in a file of its frames, at a column of a
//     line the file has or keyed by its text (one that ran), or left out.
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trace/coverage/cobertura.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/coverage_report.h"
#include "trace/coverage/found_sites.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/source_lines.h"
#include "trace/coverage/text_places.h"
#include "trace/coverage/tracefile.h"

namespace {

[[noreturn]] void breach(const std::string& what) {
  std::string text = "coverage check failed: " + what;
  __sanitizer_report_error_summary(text.c_str());
  std::abort();
}

// What the writer or the report wrote, through an in-memory file.
template <typename Write>
std::string captured(Write write) {
  int fd = memfd_create("coverage", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (write(fd) != 0) breach("a write to an in-memory file failed");
  off_t size = lseek(fd, 0, SEEK_END);
  std::string text(static_cast<size_t>(size), '\0');
  if (pread(fd, text.data(), text.size(), 0) != size) std::abort();
  close(fd);
  return text;
}

std::string written(const coverage& c) {
  return captured([&c](int fd) { return write_tracefile(fd, c); });
}

int same_entries(const coverage& a, const coverage& b) {
  if (a.branch_count != b.branch_count || a.line_count != b.line_count) return 0;
  for (size_t i = 0; i < a.branch_count; ++i) {
    const branch_entry& x = a.branches[i];
    const branch_entry& y = b.branches[i];
    if (std::strcmp(x.file, y.file) != 0 || x.line != y.line || x.block != y.block || x.branch != y.branch ||
        x.taken != y.taken || x.ran != y.ran || (x.text == nullptr) != (y.text == nullptr) ||
        (x.text != nullptr && std::strcmp(x.text, y.text) != 0))
      return 0;
  }
  for (size_t i = 0; i < a.line_count; ++i) {
    const line_entry& x = a.lines[i];
    const line_entry& y = b.lines[i];
    if (std::strcmp(x.file, y.file) != 0 || x.line != y.line || x.hits != y.hits ||
        (x.checksum == nullptr) != (y.checksum == nullptr) ||
        (x.checksum != nullptr && std::strcmp(x.checksum, y.checksum) != 0))
      return 0;
  }
  return 1;
}

void check_folded(const coverage& c) {
  for (size_t i = 0; i < c.branch_count; ++i) {
    const branch_entry& b = c.branches[i];
    if (b.branch > outcome_malformed) breach("a branch other than 0, 1 and 2");
    if (i == 0) continue;
    const branch_entry& a = c.branches[i - 1];
    int order = std::strcmp(a.file, b.file);
    if (order == 0) order = a.line != b.line ? (a.line < b.line ? -1 : 1) : 0;
    if (order == 0) order = a.block != b.block ? (a.block < b.block ? -1 : 1) : 0;
    if (order == 0) order = a.branch != b.branch ? (a.branch < b.branch ? -1 : 1) : 0;
    if (order >= 0) breach("folded branches not sorted and unique");
  }
}

// Each line's hits are the most true and false answers of a block on it:
// a malformed call is no hit.
void check_line_hits(const coverage& c) {
  for (size_t i = 0; i < c.branch_count;) {
    const branch_entry& line = c.branches[i];
    uint64_t most = 0;
    while (i < c.branch_count && c.branches[i].line == line.line &&
           std::strcmp(c.branches[i].file, line.file) == 0) {
      const uint64_t block = c.branches[i].block;
      uint64_t calls = 0;
      for (; i < c.branch_count && c.branches[i].line == line.line && c.branches[i].block == block &&
             std::strcmp(c.branches[i].file, line.file) == 0;
           ++i)
        if (c.branches[i].branch != outcome_malformed) calls = saturating_add(calls, c.branches[i].taken);
      if (calls > most) most = calls;
    }
    uint64_t hits = 0;
    for (size_t k = 0; k < c.line_count; ++k)
      if (c.lines[k].line == line.line && std::strcmp(c.lines[k].file, line.file) == 0)
        hits = c.lines[k].hits;
    if (hits != most) breach("a line's hits other than the most answers of a block on it");
  }
}

// No line with sites has more hits than its sites' true and false answers
// (lcov 2 refuses a line hit where no branch was taken).
void check_hits_bounded(const coverage& c) {
  for (size_t k = 0; k < c.line_count; ++k) {
    uint64_t answers = 0;
    int sites = 0;
    for (size_t i = 0; i < c.branch_count; ++i) {
      const branch_entry& b = c.branches[i];
      if (b.line != c.lines[k].line || std::strcmp(b.file, c.lines[k].file) != 0) continue;
      sites = 1;
      if (b.branch != outcome_malformed) answers = saturating_add(answers, b.taken);
    }
    if (sites && c.lines[k].hits > answers) breach("a line hit beyond its sites' answers");
  }
}

// The report's threshold for the input: none, or a tenth step of 100.
report_threshold threshold_of(int steps) {
  static char text[8];
  report_threshold t = {};
  if (steps > 10) return t;
  std::string written = std::to_string(steps * 10);
  std::memcpy(text, written.c_str(), written.size() + 1);
  if (read_threshold(text, &t) != 0) breach("a threshold of " + written + " does not read");
  return t;
}

void check_report(const coverage& c, int brief, int steps) {
  report_form form = {brief, 40, "/tmp", threshold_of(steps)};
  int below = -1;
  std::string text = captured([&c, &form, &below](int fd) { return write_report(fd, c, form, &below); });
  if (text.find('\0') != std::string::npos) breach("a NUL byte in the report");
  uint64_t sites = 0, both = 0;
  count_report_sites(c, &sites, &both);
  size_t start = text.size() > 1 ? text.rfind('\n', text.size() - 2) : std::string::npos;
  // The count may be broken into lines in the brief form: its first one
  // starts with the number.
  size_t count = text.rfind(std::to_string(sites) + (sites == 1 ? " site" : " sites"));
  if (count == std::string::npos || (count != 0 && text[count - 1] != '\n') ||
      (start != std::string::npos && count > start + 1))
    breach("the report's count is not " + std::to_string(sites) + ": " + text.substr(start + 1));
  if (form.threshold.given && below != !reaches(form.threshold, both, sites))
    breach("the report's verdict on the threshold is not the count's");
}

// Cobertura's XML: well formed as a parser reads it, in the parts that
// can go wrong in its writer.
size_t utf8_length(const unsigned char* p, size_t n) {
  if (p[0] < 0x80) return 1;
  size_t k = p[0] >= 0xf0 ? 4 : p[0] >= 0xe0 ? 3 : p[0] >= 0xc2 ? 2 : 0;
  if (k == 0 || k > n || p[0] > 0xf4) return 0;
  for (size_t i = 1; i < k; ++i)
    if ((p[i] & 0xc0) != 0x80) return 0;
  return k;
}

void check_xml(const std::string& xml) {
  const auto* p = reinterpret_cast<const unsigned char*>(xml.data());
  std::vector<std::string> open;
  int in_tag = 0, in_value = 0;
  for (size_t i = 0; i < xml.size();) {
    const unsigned char c = p[i];
    if (c < 0x20 && c != '\n') breach("a control character in the XML");
    size_t k = utf8_length(p + i, xml.size() - i);
    if (k == 0) breach("a byte of no UTF-8 character in the XML");
    if (c == '&' && !(xml.compare(i, 5, "&amp;") == 0 || xml.compare(i, 4, "&lt;") == 0 ||
                      xml.compare(i, 4, "&gt;") == 0 || xml.compare(i, 6, "&quot;") == 0 ||
                      xml.compare(i, 6, "&apos;") == 0))
      breach("an & that is no entity in the XML");
    if (in_value && c == '<') breach("a < inside an attribute's value");
    if (in_tag && c == '"') in_value = !in_value;
    if (!in_tag && c == '<') {
      const int closing = i + 1 < xml.size() && xml[i + 1] == '/';
      const size_t start = i + 1 + static_cast<size_t>(closing);
      std::string name = xml.substr(start, xml.find_first_of(" />", start) - start);
      if (closing) {
        if (open.empty() || open.back() != name) breach("an XML element closed out of order: " + name);
        open.pop_back();
      } else if (name.empty() || name[0] != '?') {
        open.push_back(name);
      }
      in_tag = 1;
    } else if (in_tag && !in_value && c == '>') {
      if (p[i - 1] == '/') open.pop_back();
      in_tag = 0;
    }
    i += k;
  }
  if (!open.empty() || in_tag)
    breach("an XML element left open: " + (open.empty() ? std::string("<") : open.back()));
}

void check_cobertura(const coverage& c) {
  cobertura_form form = {"/tmp", 0, "cond-trace fuzz"};
  check_xml(captured([&c, &form](int fd) { return write_cobertura(fd, c, form); }));
}

void fuzz_tracefile(const std::string& text, int brief, int steps) {
  coverage first{};
  tracefile_fault fault{};
  int functions = 0;
  tracefile_result r = read_tracefile(&first, text.data(), text.size(), &fault, &functions);
  if (r == tracefile_not && (fault.reason == nullptr || fault.line == 0)) breach("a fault without its place");
  if (r == tracefile_read) {
    fold_coverage(&first);
    check_folded(first);
    settle_line_hits(&first);
    check_hits_bounded(first);
    std::string once = written(first);
    coverage again{};
    if (read_tracefile(&again, once.data(), once.size(), &fault, &functions) != tracefile_read)
      breach("the written tracefile does not read: line " + std::to_string(fault.line));
    fold_coverage(&again);
    if (!same_entries(first, again)) breach("the written tracefile reads into other entries");
    if (written(again) != once) breach("writing the same entries twice gives other bytes");
    check_report(first, brief, steps);
    check_cobertura(first);
    release_coverage(&again);
  }
  release_coverage(&first);
}

void fuzz_site_table(const std::string& bytes, int brief, int steps) {
  uint32_t heads[4] = {};
  const size_t head_bytes = bytes.size() < sizeof heads ? bytes.size() : sizeof heads;
  memcpy(heads, bytes.data(), head_bytes);
  std::vector<uint64_t> arena((bytes.size() - head_bytes + 7) / 8 + 1);
  memcpy(arena.data(), bytes.data() + head_bytes, bytes.size() - head_bytes);
  const sites_image image = {heads, 4, reinterpret_cast<const char*>(arena.data()),
                             bytes.size() - head_bytes};
  coverage c{};
  if (add_run_sites(&c, image) == 0) {
    fold_coverage(&c);
    check_folded(c);
    check_line_hits(c);
    check_report(c, brief, steps);
  }
  release_coverage(&c);
}

// The next field of the input, up to a NUL byte (or its end).
std::string field(const std::string& data, size_t* at) {
  const size_t end = data.find('\0', *at);
  std::string text = data.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
  *at = end == std::string::npos ? data.size() : end + 1;
  return text;
}

// The sites of a text's place, placed among the words over a source: the
// source, the words ("LINE VALUE" lines), the place's first line number
// (one byte), its frames (each "@" the source's path) and its unread part,
// then sites (a byte: the line, and whether it ran; its text). A site is
// placed in the source or left out; a block that is a column lies on a
// line the source has; one that never ran is placed in a word (at a
// column) or nowhere.
void fuzz_text_places(const std::string& data) {
  size_t at = 0;
  const std::string source = field(data, &at);
  const std::string word_lines = field(data, &at);
  const uint64_t base = at < data.size() ? static_cast<unsigned char>(data[at++]) : 1;
  std::string frames = field(data, &at);
  const std::string rest = field(data, &at);
  int fd = memfd_create("source", MFD_CLOEXEC);
  if (fd < 0 || write(fd, source.data(), source.size()) != static_cast<ssize_t>(source.size())) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (size_t p; (p = frames.find('@')) != std::string::npos;) frames.replace(p, 1, path);
  std::vector<std::string> values;
  std::vector<uint64_t> lines;
  for (size_t p = 0; p < word_lines.size();) {
    size_t end = word_lines.find('\x01', p);
    if (end == std::string::npos) end = word_lines.size();
    const std::string entry = word_lines.substr(p, end - p);
    const size_t space = entry.find(' ');
    if (space != std::string::npos && space > 0 && space < 6 &&
        entry.find_first_not_of("0123456789") == space) {
      lines.push_back(std::stoull(entry.substr(0, space)));
      values.push_back(entry.substr(space + 1));
    }
    p = end + 1;
  }
  std::vector<quoted_word> list;
  for (size_t i = 0; i < values.size(); ++i) list.push_back({path.c_str(), lines[i], values[i].c_str()});
  const quoted_words words = {list.data(), list.size(), list.size()};
  std::vector<std::string> tests;
  std::vector<uint64_t> site_lines;
  std::vector<int> ran;
  while (at < data.size() && tests.size() < 16) {
    const auto byte = static_cast<unsigned char>(data[at++]);
    site_lines.push_back(byte >> 1);
    ran.push_back(byte & 1);
    tests.push_back(field(data, &at));
  }
  coverage c{};
  run_sites r{};
  r.texts = static_cast<run_text*>(std::malloc(sizeof(run_text)));
  r.sites = static_cast<run_site*>(std::malloc((tests.size() + 1) * sizeof(run_site)));
  if (r.texts == nullptr || r.sites == nullptr) std::abort();
  r.text_capacity = 1;
  r.capacity = tests.size() + 1;
  r.texts[r.text_count++] = {1, 0, base, frames.c_str(), rest.c_str()};
  for (size_t i = 0; i < tests.size(); ++i)
    r.sites[r.count++] = {nullptr, site_lines[i], tests[i].c_str(), {1, 0, 0}, 1, 0, 0, ran[i]};
  text_placing* p = begin_text_placing(&r, &c, words);
  if (p == nullptr || place_text_sites(p) != 0) std::abort();
  end_text_placing(p);
  for (size_t i = 0; i < r.count; ++i) {
    const run_site& site = r.sites[i];
    if (site.file == nullptr) continue;
    if ((" " + frames + "\n").find(" " + std::string(site.file) + "\n") == std::string::npos)
      breach("a text's site placed in a file of none of its frames");
    source_lines shown;
    load_source(&shown, site.file);
    size_t length = 0;
    const int has_line = source_line(shown, site.line, &length) != nullptr;
    release_source(&shown);
    const long column = block_column(site.block);
    if (column >= 0 && !has_line) breach("a text's site at a column of a line its file does not have");
    if (column >= 0 && static_cast<size_t>(column) >= length)
      breach("a text's site at a column past its line");
    if (column < 0 && !site.ran) breach("a site that never ran keyed by its text");
  }
  release_run_sites(&r);
  release_coverage(&c);
  close(fd);
}

void note_void(void* /*context*/, const finder_request& /*request*/, const char* /*why*/) {}

// The finder's records, placed on a source whose text the input gives.
void fuzz_found(const std::string& data, int brief, int steps) {
  size_t split = data.find('\0');
  if (split == std::string::npos) return;
  int fd = memfd_create("source", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data.data(), split) != static_cast<ssize_t>(split)) std::abort();
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  const std::string text = data.substr(0, split);
  const finder_request files[] = {{ask_words, source.c_str(), 0, nullptr},
                                  {ask_sites, "/nonexistent/lib.sh", 0, nullptr},
                                  {ask_text, source.c_str(), 1, text.c_str()}};
  coverage c{};
  quoted_words words{};
  text_sites texts{};
  const std::string records = data.substr(split + 1);
  if (add_found_sites(&c, records.data(), records.size(), files, 3, note_void, nullptr, &words, &texts) ==
      0) {
    fold_coverage(&c);
    check_folded(c);
    for (size_t i = 0; i < c.branch_count; ++i)
      if (c.branches[i].ran || c.branches[i].taken != 0 || c.branches[i].branch > outcome_false)
        breach("a found site that ran");
    for (size_t i = 0; i < c.line_count; ++i)
      if (c.lines[i].hits != 0) breach("a found site's line with hits");
    for (size_t i = 0; i < words.count; ++i)
      if (words.words[i].value == nullptr || std::strcmp(words.words[i].file, source.c_str()) != 0)
        breach("a word of no file asked for its words");
    for (size_t i = 0; i < texts.count; ++i)
      if (texts.sites[i].request != 2) breach("a site of a text for a request of a file");
    check_report(c, brief, steps);
    check_cobertura(c);
  }
  release_text_sites(&texts);
  release_quoted_words(&words);
  release_coverage(&c);
  close(fd);
}

// --fail-under's PERCENT.
void fuzz_threshold(const std::string& data) {
  report_threshold t = {};
  if (read_threshold(data.c_str(), &t) != 0) return;
  if (t.millionths > 100000000) breach("a threshold over 100%: " + data);
  if (!reaches(t, 1, 1) || reaches(t, 0, 1) != (t.millionths == 0))
    breach("a threshold that one site misjudges");
}

void fuzz_column(const std::string& data) {
  size_t split = data.find('\0');
  if (split == std::string::npos) return;
  std::string line = data.substr(0, split);
  std::string text = data.substr(split + 1);
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
  uint64_t block = site_block(line.data(), line.size(), text.c_str());
  long column = block_column(block);
  if (column >= 0 && (static_cast<size_t>(column) >= line.size() || text.empty() || line[column] != text[0]))
    breach("a column where the text does not start");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] & 3;
  const int brief = (data[0] >> 2) & 1;
  const int other = (data[0] >> 3) & 1;
  const int steps = data[0] >> 4;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (mode) {
    case 0: fuzz_tracefile(rest, brief, steps); break;
    case 1: other ? fuzz_found(rest, brief, steps) : fuzz_site_table(rest, brief, steps); break;
    case 2: other ? fuzz_threshold(rest.substr(0, rest.find('\0'))) : fuzz_column(rest); break;
    default:
      if (other)
        fuzz_text_places(rest);
      else
        fuzz_tracefile("SF:/" + std::string(70000, 'p') + "\n" + rest, brief, steps);
      break;
  }
  return 0;
}
