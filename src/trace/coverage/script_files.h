// The shell scripts under folders, for cond-trace --all-scripts: the files
// whose name ends in ".sh" or ".bash", or whose first line runs bash or sh
// ("#!/bin/bash", "#!/usr/bin/env sh", "#! /bin/sh -e"). A folder or file
// whose name starts with "." (.git among them) is not looked in; a
// symbolic link to a file is taken as its target, a link to a folder is
// not followed. Each script is named by its absolute path without links,
// as the run's counting names its files, and only when that path lies at
// or under one of the roots.
#pragma once

#include <stddef.h>

struct script_list {
  char** paths;  // each a heap block
  size_t count;
  size_t capacity;
};

// The scripts under the n roots (absolute, without links; a root may be a
// file), added to the list, leaving out the file `skip` (null: none); the
// list is then sorted (sort_scripts). 0, or -1 without memory.
int find_scripts(const char* const* roots, size_t n, const char* skip, script_list* list);

// A copy of the path's first n bytes added to the list. 0, or -1 without
// memory.
int add_script(script_list* list, const char* path, size_t n);

// The list sorted, each path once.
void sort_scripts(script_list* list);

// Whether the sorted list holds the path.
int has_script(const script_list& list, const char* path);

// Whether the file's first bytes (n of them) name bash or sh as its
// interpreter, or its name is a script's.
int looks_like_script(const char* name, const char* first, size_t n);

void release_scripts(script_list* list);
