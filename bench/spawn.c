/* Spawn harness of the benchmark: starts two programs alternately with the
 * same argument vector, times each spawn-to-wait with CLOCK_MONOTONIC and
 * reports the medians, the minor page faults and the peak resident memory
 * of each. It builds the large argument vectors itself, so that no shell
 * has to carry 200,000 words, and it finds the largest vector the kernel
 * accepts.
 *
 *   spawn time [-n RUNS] [-s SHAPE -w WORDS] A B [-- WORD...]
 *       Runs A and B alternately RUNS times each (after a short warm-up),
 *       with stdout on /dev/null and an empty environment, then a few
 *       times more for the peak memory. Prints "A_median_ns B_median_ns
 *       A_peak_kib B_peak_kib A_status B_status A_faults B_faults" (status
 *       -1: it varied; faults: the median of the timed runs).
 *   spawn exec -s SHAPE -w WORDS -- COMMAND...
 *       Replaces itself by COMMAND (a path, not looked up) followed by the
 *       generated words, under an empty environment: how a program runs
 *       under callgrind with a vector no shell should have to build.
 *   spawn maxwords -s SHAPE PROGRAM
 *       Prints the largest word count of SHAPE that the kernel lets PROGRAM
 *       start with under an empty environment.
 *
 * Shapes (WORDS is always odd, so that every shape is a true expression):
 *   flat    x -a x -a ... x
 *   nested  ( ( ... x ... ) )
 *   not     ! ! ... ! x        (an even number of "!")
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static char* empty_environment[] = {NULL};

static void die(const char* what) {
  fprintf(stderr, "spawn: %s\n", what);
  exit(2);
}

/* Fills words[0..count-1] with the shape; count is odd. */
static void fill_shape(char** words, long count, const char* shape) {
  if (strcmp(shape, "flat") == 0) {
    for (long i = 0; i < count; ++i) words[i] = (i % 2) ? "-a" : "x";
  } else if (strcmp(shape, "nested") == 0) {
    long depth = count / 2;
    for (long i = 0; i < count; ++i) words[i] = i < depth ? "(" : i == depth ? "x" : ")";
  } else if (strcmp(shape, "not") == 0) {
    for (long i = 0; i < count; ++i) words[i] = i + 1 < count ? "!" : "x";
  } else {
    die("unknown shape (flat, nested, not)");
  }
}

/* argv = program, prefix words, then count generated words, then NULL. */
static char** build_vector(const char* program, char** prefix, int prefix_count, const char* shape,
                           long count) {
  char** vector = malloc(sizeof(char*) * (size_t)(1 + prefix_count + count + 1));
  if (vector == NULL) die("out of memory");
  vector[0] = (char*)program;
  for (int i = 0; i < prefix_count; ++i) vector[1 + i] = prefix[i];
  if (shape != NULL) fill_shape(vector + 1 + prefix_count, count, shape);
  vector[1 + prefix_count + (shape ? count : 0)] = NULL;
  return vector;
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* One spawn-to-wait. Returns the spawn error (0 when it started). */
static int spawn_once(char** vector, const posix_spawn_file_actions_t* actions, long long* elapsed,
                      int* status, long* faults) {
  pid_t child;
  struct rusage usage;
  long long start = now_ns();
  int error = posix_spawn(&child, vector[0], actions, NULL, vector, empty_environment);
  if (error != 0) return error;
  if (wait4(child, status, 0, &usage) != child) die("wait4 failed");
  *elapsed = now_ns() - start;
  *faults = usage.ru_minflt;
  return 0;
}

static int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

/* The peak resident set of a process, in KiB, from /proc: -1 when unknown. */
static long peak_resident(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (status == NULL) return -1;
  long kib = -1;
  while (fgets(line, sizeof line, status) != NULL)
    if (strncmp(line, "VmHWM:", 6) == 0) kib = atol(line + 6);
  fclose(status);
  return kib;
}

/* fork, exec under ptrace, and the program's own peak resident set in KiB,
 * read when it stops on its way out, before its memory is gone. wait4's
 * ru_maxrss would not do: the kernel keeps the largest peak of everything
 * the child ever was, and before its exec the child was a copy of this
 * harness, larger than a small program. */
static long measure_peak(char** vector) {
  pid_t child = fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(126);
    execve(vector[0], vector, empty_environment);
    _exit(127);
  }
  int status;
  long kib = -1;
  if (waitpid(child, &status, 0) != child) die("waitpid failed");
  if (WIFSTOPPED(status)) {  /* stopped at the exec */
    ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, child, NULL, NULL);
    if (waitpid(child, &status, 0) != child) die("waitpid failed");
    if (WIFSTOPPED(status) && status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) kib = peak_resident(child);
    ptrace(PTRACE_CONT, child, NULL, NULL);
    if (waitpid(child, &status, 0) != child) die("waitpid failed");
  }
  if (exit_code(status) == 126) die("ptrace is not permitted here: the peak memory needs it");
  if (exit_code(status) == 127) die("exec failed in the memory run");
  if (kib < 0) die("no peak memory from /proc at the exit stop");
  return kib;
}

static int compare_ll(const void* a, const void* b) {
  long long x = *(const long long*)a, y = *(const long long*)b;
  return x < y ? -1 : x > y;
}

static long long median(long long* values, int count) {
  qsort(values, (size_t)count, sizeof *values, compare_ll);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static int run_time(int argc, char** argv) {
  int runs = 1000;
  const char* shape = NULL;
  long count = 0;
  int i = 0;
  for (; i < argc && argv[i][0] == '-' && strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) die("option needs a value");
    if (strcmp(argv[i], "-n") == 0) runs = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "-s") == 0) shape = argv[i + 1];
    else if (strcmp(argv[i], "-w") == 0) count = atol(argv[i + 1]);
    else die("unknown option");
  }
  if (argc - i < 2 || runs < 1) die("usage: spawn time [-n RUNS] [-s SHAPE -w WORDS] A B [-- WORD...]");
  const char* programs[2] = {argv[i], argv[i + 1]};
  i += 2;
  char** prefix = argv + argc;
  int prefix_count = 0;
  if (i < argc && strcmp(argv[i], "--") == 0) {
    prefix = argv + i + 1;
    prefix_count = argc - i - 1;
  }
  char** vectors[2];
  for (int p = 0; p < 2; ++p) vectors[p] = build_vector(programs[p], prefix, prefix_count, shape, count);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  long long* samples[2];
  long long* fault_samples[2];
  long peak[2] = {0, 0};  /* KiB, from the memory runs below */
  int statuses[2] = {0, 0};
  for (int p = 0; p < 2; ++p) {
    samples[p] = malloc(sizeof(long long) * (size_t)runs);
    fault_samples[p] = malloc(sizeof(long long) * (size_t)runs);
    if (samples[p] == NULL || fault_samples[p] == NULL) die("out of memory");
  }
  int warm_up = runs / 20 < 5 ? 5 : runs / 20;  /* page cache, branch predictors, CPU clock */
  for (int round = -warm_up; round < runs; ++round) {
    for (int p = 0; p < 2; ++p) {
      /* Alternate which program goes first, so neither always follows the other. */
      int which = (round & 1) ? 1 - p : p;
      long long elapsed;
      int status;
      long faults;
      int error = spawn_once(vectors[which], &actions, &elapsed, &status, &faults);
      if (error != 0) {
        fprintf(stderr, "spawn: %s: %s\n", programs[which], strerror(error));
        return 2;
      }
      if (round < 0) continue;
      samples[which][round] = elapsed;
      fault_samples[which][round] = faults;
      int code = exit_code(status);
      statuses[which] = round == 0 || statuses[which] == code ? code : -1;  /* -1: it varied */
    }
  }
  long long medians[2] = {median(samples[0], runs), median(samples[1], runs)};
  long long faults[2] = {median(fault_samples[0], runs), median(fault_samples[1], runs)};

  /* Peak memory comes from separate runs under ptrace (see measure_peak),
   * which would slow the timed ones down. */
  for (int p = 0; p < 2; ++p) {
    for (int round = 0; round < 5; ++round) {
      long kib = measure_peak(vectors[p]);
      if (kib > peak[p]) peak[p] = kib;
    }
    free(vectors[p]);
    free(samples[p]);
    free(fault_samples[p]);
  }
  printf("%lld %lld %ld %ld %d %d %lld %lld\n", medians[0], medians[1], peak[0], peak[1], statuses[0], statuses[1],
         faults[0], faults[1]);
  return 0;
}

static int run_exec(int argc, char** argv) {
  const char* shape = NULL;
  long count = 0;
  int i = 0;
  for (; i + 1 < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (strcmp(argv[i], "-s") == 0) shape = argv[i + 1];
    else if (strcmp(argv[i], "-w") == 0) count = atol(argv[i + 1]);
    else die("unknown option");
  }
  if (i >= argc || strcmp(argv[i], "--") != 0 || i + 1 >= argc || shape == NULL)
    die("usage: spawn exec -s SHAPE -w WORDS -- COMMAND...");
  char** vector = build_vector(argv[i + 1], argv + i + 2, argc - i - 2, shape, count);
  execve(vector[0], vector, empty_environment);
  fprintf(stderr, "spawn: %s: %s\n", vector[0], strerror(errno));
  return 2;
}

/* Binary search over odd counts: the kernel refuses a vector that is too
 * large with E2BIG before the program runs, so each probe is cheap. */
static int run_maxwords(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[0], "-s") != 0) die("usage: spawn maxwords -s SHAPE PROGRAM");
  const char* shape = argv[1];
  const char* program = argv[2];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  long low = 0, high = 1L << 22;  /* in halves: count = 2 * half + 1 */
  while (low < high) {
    long half = (low + high + 1) / 2;
    char** vector = build_vector(program, NULL, 0, shape, 2 * half + 1);
    long long elapsed;
    int status;
    long faults;
    int error = spawn_once(vector, &actions, &elapsed, &status, &faults);
    free(vector);
    if (error == 0) low = half;
    else if (error == E2BIG) high = half - 1;
    else die(strerror(error));
  }
  printf("%ld\n", 2 * low + 1);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "time") == 0) return run_time(argc - 2, argv + 2);
  if (argc >= 2 && strcmp(argv[1], "exec") == 0) return run_exec(argc - 2, argv + 2);
  if (argc >= 2 && strcmp(argv[1], "maxwords") == 0) return run_maxwords(argc - 2, argv + 2);
  die("usage: spawn time|exec|maxwords ...");
}
