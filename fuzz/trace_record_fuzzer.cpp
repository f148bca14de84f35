// Fuzzes the trace record of cond-trace: a call of any words, at any place
// (file, line, function: any bytes), with any status, run over the
// explained layers as the tracing loadable runs it, and its record written
// to a memory file and checked (trace_record_check.h): no NUL byte, each
// word of the header read back out of its shell quoting as the same
// bytes (or, shortened, as its first bytes and its length), every line
// ending with a newline, a long record whole, and the kinds the call is
// counted as fitting its verdict. The words may name the files of the
// fuzz targets' fixture tree (fixture_tree.h), whose links a record
// follows.
//
// Input decoding (one input is one traced call):
//   byte 0, bits 0-1: entry 0, the name it was called by: "cond", "[",
//                     "test", or the field after the place
//   byte 0, bit 2:    the place names a function: the field after the line
//   byte 0, bit 3:    the record is given the status of the run; when
//                     clear, bytes 1-4 are the status instead (any int,
//                     least significant byte first)
//   byte 0, bit 4:    words longer than 200 bytes are shortened, as
//                     cond-trace writes them unless told --whole-words
//   byte 0, bits 5-7: ignored
//   then the fields, split at NUL bytes as fuzz/nul_fields.h says: the
//   file, the line, the function when bit 2 is set, the name when bits 0-1
//   are 3, and the words. A field the input does not reach is empty. A
//   word that begins with "@" names a file of the fixture tree: "@NAME"
//   is DIR/NAME, "@~NAME" NAME in its deepest directory (world.h).
//
// The run's own output goes where libFuzzer sends the target's (nowhere,
// -close_fd_mask=3); only the record is read.
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "explain/events.h"
#include "fixture_tree.h"
#include "invocation/in_process.h"
#include "nul_fields.h"
#include "trace/loadable/trace_record.h"
#include "trace_record_check.h"

namespace {

int record_file() {
  static int fd = memfd_create("record", MFD_CLOEXEC);
  if (fd < 0) abort();
  return fd;
}

// What the record's descriptor holds from its start to its offset, and the
// offset set back for the next record.
std::string take_record(int fd) {
  std::string text(static_cast<size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
  if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) abort();
  lseek(fd, 0, SEEK_SET);
  return text;
}

// The word as the call gets it: a fixture's name expanded.
std::string expanded(const char* word) {
  if (word[0] != '@') return word;
  if (word[1] == '~') return fixture_deep_directory() + "/" + (word + 2);
  return fixture_directory() + "/" + (word + 1);
}

[[noreturn]] void breach(const std::string& what, const traced_call& call, const std::string& record) {
  fixture_remove();  // the process aborts: nothing runs at its exit
  std::string text = "fuzz check failed: " + what + "\n" + std::to_string(call.words.size()) +
                     " words, status " + std::to_string(call.status) + "\nrecord:\n" +
                     record.substr(0, 20000);
  __sanitizer_report_error_summary(text.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int selector = data[0];
  const bool status_given = !(selector & 8);
  if (status_given && size < 5) return 0;
  const size_t fields_at = status_given ? 5 : 1;
  static nul_fields fields;
  fields.split(data + fields_at, size - fields_at);
  size_t next = 0;
  auto field = [&]() -> char* {
    static char none[] = "";
    return next < fields.fields.size() ? fields.fields[next++] : none;
  };

  traced_call call;
  call.file = field();
  call.line = field();
  call.in_function = (selector & 4) != 0;
  if (call.in_function) call.function = field();
  static char cond_name[] = "cond", bracket_name[] = "[", test_name[] = "test";
  char* const names[] = {cond_name, bracket_name, test_name, nullptr};
  std::vector<char*> argv = {names[selector & 3] != nullptr ? names[selector & 3] : field()};
  // The fixture's names, expanded: freed before the input ends, as libFuzzer
  // wants of every input, the vector's room kept.
  static std::vector<std::string> named;
  named.reserve(fields.fields.size());
  while (next < fields.fields.size()) {
    char* word = field();
    if (word[0] == '@') {
      named.push_back(expanded(word));
      word = named.back().data();
    }
    argv.push_back(word);
  }
  for (char* word : argv) call.words.emplace_back(word);
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  // The call as the tracing loadable makes it (src/trace/loadable/bash_trace.cpp).
  explanation_replaces_help = 0;
  start_log();
  const int run_status = run_in_process(argc, argv.data());
  if (status_given) {
    const uint32_t status = data[1] | data[2] << 8 | data[3] << 16 | static_cast<uint32_t>(data[4]) << 24;
    call.status = static_cast<int>(status);
  } else {
    call.status = run_status;
  }
  const trace_place place = {call.file.c_str(),
                             call.line.c_str(),
                             call.in_function ? call.function.c_str() : nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};
  // Words whole, as cond-trace --whole-words writes them, or shortened as
  // by default (bash_trace.cpp).
  call.shown_limit = (selector & 16) != 0 ? 200 : 0;
  text_shorten_words(call.shown_limit);
  const int fd = record_file();
  const int written = write_trace_record(fd, nullptr, place, argv.data(), argc, call.status);
  const std::string record = take_record(fd);
  call.kinds = kinds_of_call(argv.data(), argc, call.status);

  if (written != 0) breach("the record was not written", call, record);
  const std::string problem = trace_record_problem(record, call);
  if (!problem.empty()) breach(problem, call, record);
  named.clear();
  return 0;
}
