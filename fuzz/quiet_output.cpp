// Shared by the fuzz targets: the code under test writes diagnostics and
// help text, which would drown libFuzzer's own report.
#include <cstring>
#include <vector>

// Unless the command line says otherwise, let libFuzzer discard the
// program's standard output and standard error (-close_fd_mask=3): it then
// keeps its own messages and the sanitizer reports on a duplicate of the
// original standard error. Flags are read only after this hook returns.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char close_flag[] = "-close_fd_mask=3";
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) return 0;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, close_flag);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}
