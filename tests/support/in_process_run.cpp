/*
 * Runs the code under test in the calling process, swapping in the requested environment and
 * capturing descriptors 1 and 2, then restores all three before returning the result.
 */
#include "in_process_run.h"

#include "invocation/in_process.h"
#include "output_capture.h"
#include "word_list.h"

extern char** environ;

run_result run_cond_in_process(const std::vector<std::string>& args, const run_options& options) {
  word_list argv(argument_vector(args, options));
  word_list envp(options.env);
  run_result result;
  output_capture out(1), err(2);
  char** saved_environment = environ;
  environ = envp.list();
  result.status = run_in_process(argv.count(), argv.list());
  environ = saved_environment;
  result.out = out.finish();
  result.err = err.finish();
  return result;
}
