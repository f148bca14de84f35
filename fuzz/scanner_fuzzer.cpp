// Fuzzes the option scanner over its whole contract: the three entry points,
// every operand order and mode, arbitrary option strings and long tables.
//
// Input decoding:
//   byte 0, bits 0-1: entry point: 0 scan_options, 1 scan_options_long,
//                     2 scan_options_single_dash, 3 scan_options_long with
//                     an empty table (only its terminating entry)
//   byte 0, bit 2:    POSIXLY_CORRECT set in the environment (else unset)
//   byte 0, bit 3:    opterr: diagnostics on (set) or off
//   byte 0, bit 4:    pass an index_out (set) or null
//   byte 0, bit 5:    after the scan, set optind back to 0 and scan the
//                     reordered list again with the same arguments
//   byte 0, bits 6-7: ignored
//   bytes 1..:        fields, each ended by a NUL byte (a last field without
//                     a NUL is taken when not empty):
//     field 0:        the option string (ordering mark, quiet mark, letters,
//                     ":" and "::" as the input has them)
//     then, for the long table (entry points 1 and 2 only), entries until
//     a field shorter than 2 bytes (which is consumed and ends the table):
//                     byte 0 bits 0-1: argument_rule 0..3 (3 is outside the
//                                      three named rules on purpose)
//                     byte 0 bit 2:    result_target set (else null)
//                     byte 1:          result_value
//                     bytes 2..:       long_name (may be empty)
//     the remaining fields: the words list[1] .. list[count - 1]; list[0]
//     is "prog" and list[count] is null.
//
// Every call is made as well of a second scanner written from the rules
// (scanner_reference.h) on its own copy of the list and the table's
// targets: the result, optarg, optind, optopt, index_out, the stored
// values and the order of the list must be the same after each call, so
// that the option returned and its argument are the ones the words say.
// After every call the harness also checks the invariants that hold
// whatever the input: optind stays within [1, count], the list stays a permutation of
// the words it was given (checked after every call for lists of up to 64
// words, at the end of the scan for longer ones), optarg (when set) points into one of the words,
// the result is -1, '?', ':', 0, 1, an option character or a table value,
// and the scan ends with -1 within a bounded number of calls. A call after
// the end returns -1 again and moves nothing. Any breach aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include <string>

#include "nul_fields.h"
#include "options/scanner.h"
#include "scanner_reference.h"

namespace {

using scan_function = int (*)(int, char**, const char*, const options::long_option_entry*, int*);

int short_only(int count, char** list, const char* chars, const options::long_option_entry*, int*) {
  return options::scan_options(count, list, chars);
}

// libFuzzer discards the target's descriptor 2 (-close_fd_mask); the
// sanitizers' report goes where libFuzzer's own does.
[[noreturn]] void breach(const std::string& what) {
  std::string text = "scanner check failed: " + what;
  __sanitizer_report_error_summary(text.c_str());
  std::abort();
}

struct scan_input {
  scan_function scan;
  const char* chars;
  const options::long_option_entry* table;
  int table_size;
  int* index_out;
  int count;
  char** list;
  std::vector<char*> original;  // the words as given, sorted, for the permutation check
  const char* word_storage;     // every word lies in [word_storage, storage_end)
  const char* storage_end;
  // The lockstep scanner, its copy of the list, its table with targets
  // of its own, and its index_out.
  scanner_reference* reference;
  bool single_dash;
  std::vector<char*>* reference_list;
  const options::long_option_entry* reference_table;
  const std::vector<int>* targets;
  const std::vector<int>* reference_targets;
  int* reference_index;
};

std::string word_at(const scan_input& in, const char* p) {
  if (p == nullptr) return "null";
  if (p < in.word_storage || p >= in.storage_end) return "outside the words";
  return "offset " + std::to_string(p - in.word_storage) + " \"" + p + "\"";
}

void compare_with_reference(const scan_input& in, int result) {
  scanner_reference& ref = *in.reference;
  int expected = ref.scan(in.count, in.reference_list->data(), in.chars, in.reference_table,
                          in.reference_index, in.single_dash);
  std::string wrong;
  if (result != expected)
    wrong += " result " + std::to_string(result) + ", expected " + std::to_string(expected) + ";";
  if (options::optarg != ref.optarg)
    wrong += " optarg " + word_at(in, options::optarg) + ", expected " + word_at(in, ref.optarg) + ";";
  if (options::optind != ref.optind)
    wrong += " optind " + std::to_string(options::optind) + ", expected " + std::to_string(ref.optind) + ";";
  if (options::optopt != ref.optopt)
    wrong += " optopt " + std::to_string(options::optopt) + ", expected " + std::to_string(ref.optopt) + ";";
  if (in.index_out != nullptr && *in.index_out != *in.reference_index)
    wrong += " index_out " + std::to_string(*in.index_out) + ", expected " +
             std::to_string(*in.reference_index) + ";";
  if (*in.targets != *in.reference_targets) wrong += " the stored values differ;";
  if (!std::equal(in.list, in.list + in.count, in.reference_list->begin()))
    wrong += " the order of the list differs;";
  if (!wrong.empty()) breach("against the reference scanner:" + wrong);
}

int is_known_result(const scan_input& in, int result) {
  if (result == -1 || result == '?' || result == ':' || result == 0 || result == 1) return 1;
  for (const char* p = in.chars; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) == result) return 1;
  for (int i = 0; i < in.table_size; ++i)
    if (in.table[i].result_value == result) return 1;
  return 0;
}

void check_permutation(const scan_input& in) {
  std::vector<char*> now(in.list, in.list + in.count);
  std::sort(now.begin(), now.end());
  if (now != in.original) breach("list is no permutation of the words given");
}

void check_after_call(const scan_input& in, int result) {
  if (options::optind < 1 || options::optind > in.count) breach("optind outside [1, count]");
  // After every call for short lists; long ones are checked at the end of
  // each scan, which keeps a scan linear in its length.
  if (in.count <= 64) check_permutation(in);
  if (in.list[in.count] != nullptr) breach("list[count] changed");
  if (options::optarg != nullptr && (options::optarg < in.word_storage || options::optarg >= in.storage_end))
    breach("optarg points outside the words");
  if (!is_known_result(in, result)) breach("unexpected result");
  if (in.index_out != nullptr && (*in.index_out < -1 || *in.index_out >= in.table_size))
    breach("index_out outside the table");
}

// One scan from a reset to -1.
void scan_to_end(const scan_input& in, long cap) {
  options::optind = 0;
  in.reference->optind = 0;
  long calls = 0;
  for (;;) {
    if (++calls > cap) breach("no end within the call cap");
    int result = in.scan(in.count, in.list, in.chars, in.table, in.index_out);
    check_after_call(in, result);
    compare_with_reference(in, result);
    if (result == -1) break;
  }
  check_permutation(in);
  // Calling on after the end must neither move words nor start over.
  std::vector<char*> before(in.list, in.list + in.count);
  int at = options::optind;
  if (in.scan(in.count, in.list, in.chars, in.table, in.index_out) != -1) breach("no -1 after the end");
  if (options::optind != at || !std::equal(before.begin(), before.end(), in.list))
    breach("a call after the end changed the scan");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = data[0];

  nul_fields input(data + 1, size - 1);
  const std::vector<char*>& fields = input.fields;
  static char empty_chars[] = "";
  size_t next = 0;
  const char* chars = next < fields.size() ? fields[next++] : empty_chars;

  const int entry = selector & 3;
  std::vector<const char*> entries;  // the table's fields
  if (entry == 1 || entry == 2) {
    while (next < fields.size()) {
      const char* field = fields[next++];
      if (std::strlen(field) < 2) break;
      entries.push_back(field);
    }
  }
  std::vector<int> targets(entries.size());  // where result_target entries store
  std::vector<int> reference_targets(entries.size());
  std::vector<options::long_option_entry> table, reference_table;
  for (size_t i = 0; i < entries.size(); ++i) {
    const char* field = entries[i];
    table.push_back({field + 2, field[0] & 3, (field[0] & 4) ? &targets[i] : nullptr,
                     static_cast<unsigned char>(field[1])});
    reference_table.push_back(table.back());
    if (field[0] & 4) reference_table.back().result_target = &reference_targets[i];
  }
  table.push_back({nullptr, 0, nullptr, 0});
  reference_table.push_back(table.back());

  static char prog[] = "prog";
  std::vector<char*> list;
  list.push_back(prog);
  for (; next < fields.size(); ++next) list.push_back(fields[next]);
  const int count = static_cast<int>(list.size());
  list.push_back(nullptr);

  if (selector & 4)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");
  options::reset_scanner();
  options::opterr = (selector & 8) ? 1 : 0;
  int index = -1, reference_index = -1;
  scanner_reference reference;
  std::vector<char*> reference_list = list;

  scan_input in;
  in.scan = entry == 0   ? short_only
            : entry == 2 ? options::scan_options_single_dash
                         : options::scan_options_long;
  in.chars = chars;
  in.table = table.data();
  in.table_size = static_cast<int>(table.size()) - 1;
  in.index_out = (selector & 16) ? &index : nullptr;
  in.count = count;
  in.list = list.data();
  in.original.assign(list.begin(), list.begin() + count);
  std::sort(in.original.begin(), in.original.end());
  in.word_storage = input.bytes.data();
  in.storage_end = input.bytes.data() + input.bytes.size();
  if (entry == 0) in.table = nullptr;
  in.reference = &reference;
  in.single_dash = entry == 2;
  in.reference_list = &reference_list;
  in.reference_table = entry == 0 ? nullptr : reference_table.data();
  in.targets = &targets;
  in.reference_targets = &reference_targets;
  in.reference_index = &reference_index;

  // Every call consumes at least one byte of a word or one word, so the
  // scan ends within this many calls.
  long cap = 2 + count + static_cast<long>(input.bytes.size());
  scan_to_end(in, cap);
  if (selector & 32) scan_to_end(in, cap);
  return 0;
}
