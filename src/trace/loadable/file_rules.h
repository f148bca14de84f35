// Which files count for coverage, in one bash: the run's rules, lines
// "+PATH" (files under it count) and "-PATH" (never), each path absolute
// and without links, as the launcher resolved them once for the run. A
// file counts when it lies under a path that counts and under none that
// is excluded. May use the C library and shared/source_paths.h.
#pragma once

// The rules from the settings' lines, in place of any before. 0, or -1
// without memory.
int read_file_rules(const char* lines);

// 1 when the file (absolute, without links) counts.
int file_counts(const char* path);

// The rules' memory back.
void drop_file_rules();
