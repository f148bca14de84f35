// Shared by the fuzz targets: the flags they run with unless the command
// line gives its own. Flags are read only after this hook returns.
//   -close_fd_mask=3  libFuzzer discards the program's standard output and
//                     standard error, whose diagnostics and help text would
//                     drown its report; it keeps its own messages and the
//                     sanitizer reports on a duplicate of the original
//                     standard error. (program_fuzzer and explain_fuzzer
//                     put descriptors of their own in place for each run.)
//   -max_len=16384    inputs of thousands of words: deep nestings, long
//                     chains of connectives, long option lists.
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char close_flag[] = "-close_fd_mask=3";
  static char length_flag[] = "-max_len=16384";
  args.assign(*argv, *argv + *argc);
  for (char* flag : {close_flag, length_flag}) {
    size_t name = static_cast<size_t>(std::strchr(flag, '=') - flag + 1);
    bool given = false;
    for (int i = 1; i < *argc; ++i) given = given || std::strncmp((*argv)[i], flag, name) == 0;
    if (!given) args.insert(args.begin() + 1, flag);
  }
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
  return 0;
}
