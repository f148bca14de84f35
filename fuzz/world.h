// Shared by program_fuzzer and explain_fuzzer: the world a script's call
// of cond sees, put around each run.
//
// - Files: a fixture tree made once, at the first input, in a private
//   temporary directory (removed at exit): every file type, set-id, sticky,
//   unreadable and empty files, files of other owners and groups, dangling
//   and looping links, a link to a link, a hard link, times a nanosecond apart and equal,
//   and a name of PATH_MAX - 1 bytes. A word that begins with "@" names
//   them: "@NAME" is DIR/NAME, and "@~NAME" is NAME in the deepest
//   directory of a chain whose path with "/f" is exactly PATH_MAX - 1
//   bytes long ("@~f" is a regular file there, "@~ff" one byte too long).
//   The names are listed in program_fuzzer.dict.
// - Ids: the effective ids a run takes, chosen by three bits of the input
//   and taken back after the run: root as started, an ordinary uid, a
//   differing real and effective gid, supplementary lists of two groups
//   and of 40 (longer than the program's inline block of 32), root with a
//   differing effective gid, and the owner of some of the fixture's files.
//   Without root every choice is the ids as started.
// - Descriptors: standard output and standard error each captured (so
//   that the target can read what the run wrote), failing (/dev/full) or
//   closed, and a pseudo-terminal on descriptor 0, 1, 2 or 5, or on none.
//   One input byte chooses them.
//
// A run's setting changes only what it wants otherwise than the process
// has it, and only that goes back after the run. A breach of a target's
// check restores the ids and descriptors and removes the fixture tree
// before it aborts, so that libFuzzer's report and the saved input reach
// their files and nothing is left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct world_setting {
  int identity;     // 0..7
  int out_mode;     // descriptor 1: 0 captured, 1 failing, 2 closed
  int err_mode;     // descriptor 2: the same
  int terminal_at;  // the descriptor the pseudo-terminal is put on, or -1
};

// Identity from bits 3-5 of selector; the descriptors from descriptors.
world_setting world_setting_from(uint8_t selector, uint8_t descriptors);

// The word as the run gets it: "@" names expanded, any other word as it is.
std::string world_word(const char* word);
// Appends the words to argv as the run gets them: the fixture's names
// expanded into storage, which must outlive the run, every other word in
// place.
void world_append_words(const std::vector<char*>& words, std::vector<std::string>& storage,
                        std::vector<char*>& argv);

// Puts the setting in place for one run, and takes it back: the ids and
// descriptors as the process had them, the output read.
void world_enter(const world_setting& setting);
void world_leave();

// After world_leave: what the run wrote on each captured descriptor, and
// whether it was captured at all (a failing, closed or terminal descriptor
// is not).
bool world_out_captured(const world_setting& setting);
bool world_err_captured(const world_setting& setting);
const std::string& world_out();
const std::string& world_err();

// Whether a write to the descriptor can succeed under the setting.
bool world_out_writable(const world_setting& setting);

// A target's check failed: the ids and descriptors go back, the reason and
// the detail are printed, and the process aborts (libFuzzer saves the input).
[[noreturn]] void world_breach(const std::string& what, const std::string& detail);
