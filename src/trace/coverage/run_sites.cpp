// A run's sites (run_sites.h). Each site file is read whole and checked
// record by record against its own sizes before anything of a record is
// taken: a file cut short, or one that is no site file, stops there.
#include "trace/coverage/run_sites.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "trace/coverage/file_bytes.h"
#include "trace/coverage/joined.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/site_file.h"
#include "trace/coverage/source_lines.h"

namespace {

int compare_sites(const void* left, const void* right) {
  const auto* a = static_cast<const run_site*>(left);
  const auto* b = static_cast<const run_site*>(right);
  int by_file = strcmp(a->file, b->file);
  if (by_file != 0) return by_file;
  if (a->line != b->line) return a->line < b->line ? -1 : 1;
  return strcmp(a->text, b->text);
}

int add_site(run_sites* r, const run_site& site) {
  void* items = r->sites;
  if (make_room(&items, r->count, &r->capacity, sizeof(run_site)) != 0) return -1;
  r->sites = static_cast<run_site*>(items);
  r->sites[r->count++] = site;
  return 0;
}

// The bytes behind a record's fixed part: length of them and a NUL.
const char* trailing_text(const char* record, size_t fixed, uint32_t length) {
  const char* text = record + fixed;
  return memchr(text, '\0', length) == nullptr && text[length] == '\0' ? text : nullptr;
}

// The ids of a file's records, in order: their kept paths (null for one
// that cannot stand in a coverage file).
struct file_ids {
  const char** paths;
  size_t count;
  size_t capacity;
};

int add_id(file_ids* ids, const char* path) {
  void* items = ids->paths;
  if (make_room(&items, ids->count, &ids->capacity, sizeof(char*)) != 0) return -1;
  ids->paths = static_cast<const char**>(items);
  ids->paths[ids->count++] = path;
  return 0;
}

// One record at offset: 1 taken, 0 where the file stops reading, -1
// without memory.
int take_record(run_sites* r, coverage* c, file_ids* ids, const char* record, uint32_t kind, uint32_t size) {
  if (kind == site_record_file) {
    site_file_record f;
    if (size < site_record_size(sizeof f, 0)) return 0;
    memcpy(&f, record, sizeof f);
    if (f.id != ids->count || site_record_size(sizeof f, f.length) != size) return 0;
    const char* path = trailing_text(record, sizeof f, f.length);
    if (path == nullptr) return 0;
    const char* kept = nullptr;
    if (path[0] == '/' && strpbrk(path, "\r\n") == nullptr) {
      kept = keep_string(c, path, f.length);
      if (kept == nullptr) return -1;
    }
    return add_id(ids, kept) == 0 ? 1 : -1;
  }
  if (kind != site_record_site) return 0;
  site_site_record s;
  if (size < site_record_size(sizeof s, 0)) return 0;
  memcpy(&s, record, sizeof s);
  if (s.file >= ids->count || site_record_size(sizeof s, s.length) != size) return 0;
  const char* text = trailing_text(record, sizeof s, s.length);
  if (text == nullptr) return 0;
  if (ids->paths[s.file] == nullptr) return 1;
  const char* kept = keep_string(c, text, s.length);
  if (kept == nullptr) return -1;
  run_site site = {ids->paths[s.file], s.line, kept, {s.counts[0], s.counts[1], s.counts[2]}};
  return add_site(r, site) == 0 ? 1 : -1;
}

// The most calls a block of a line got, for each line of the folded
// branches.
int on_line(const branch_entry& b, const branch_entry& first) {
  return b.line == first.line && strcmp(b.file, first.file) == 0;
}

int add_line_hits(coverage* run) {
  size_t branches = run->branch_count;
  for (size_t i = 0; i < branches;) {
    const branch_entry first = run->branches[i];
    uint64_t most = 0;
    while (i < branches && on_line(run->branches[i], first)) {
      uint64_t block = run->branches[i].block;
      uint64_t calls = 0;
      for (; i < branches && on_line(run->branches[i], first) && run->branches[i].block == block; ++i)
        calls = add_counts(calls, run->branches[i].taken);
      if (calls > most) most = calls;
    }
    if (add_line(run, {first.file, first.line, most, nullptr}) != 0) return -1;
  }
  return 0;
}

int add_branches(coverage* run, const run_site& site, uint64_t block) {
  for (uint64_t branch = branch_true; branch <= branch_malformed; ++branch) {
    if (branch == branch_malformed && site.counts[branch] == 0) break;
    if (add_branch(run, {site.file, site.line, block, branch, site.counts[branch], 1, 0}) != 0) return -1;
  }
  return 0;
}

// The sites of one file, from first up to end, placed on the file's lines.
int place_file(coverage* run, const run_site* first, const run_site* end) {
  source_lines source;
  load_source(&source, first->file);  // without its lines, every site is unplaced
  int result = 0;
  for (const run_site* site = first; site < end && result == 0; ++site) {
    size_t length = 0;
    const char* line = source_line(source, site->line, &length);
    result = add_branches(run, *site, site_block(line, length, site->text));
  }
  release_source(&source);
  return result;
}

int place_sites(coverage* c, run_sites* r) {
  if (r->count > 1) qsort(r->sites, r->count, sizeof(run_site), compare_sites);
  size_t kept = 0;  // one entry for each site, its counts added up
  for (size_t i = 0; i < r->count; ++i) {
    if (kept > 0 && compare_sites(&r->sites[kept - 1], &r->sites[i]) == 0) {
      for (int k = 0; k < 3; ++k)
        r->sites[kept - 1].counts[k] = add_counts(r->sites[kept - 1].counts[k], r->sites[i].counts[k]);
    } else {
      r->sites[kept++] = r->sites[i];
    }
  }
  coverage run{};
  for (size_t i = 0, end = 0; i < kept; i = end) {
    for (end = i; end < kept && strcmp(r->sites[end].file, r->sites[i].file) == 0;) ++end;
    if (place_file(&run, r->sites + i, r->sites + end) != 0) {
      release_coverage(&run);
      return -1;
    }
  }
  fold_coverage(&run);
  int result = add_line_hits(&run) == 0 && append_coverage(c, run) == 0 ? 0 : -1;
  release_coverage(&run);
  return result;
}

}  // namespace

int gather_site_file(run_sites* r, coverage* c, const char* bytes, size_t n) {
  site_file_header header;
  if (n < sizeof header) return 0;
  memcpy(&header, bytes, sizeof header);
  if (memcmp(header.magic, site_file_magic, sizeof header.magic) != 0) return 0;
  size_t end = sizeof header + (header.committed < n - sizeof header ? header.committed : n - sizeof header);
  file_ids ids = {nullptr, 0, 0};
  int taken = 1;
  for (size_t at = sizeof header; taken == 1 && at + sizeof(site_record_head) <= end;) {
    site_record_head head;
    memcpy(&head, bytes + at, sizeof head);
    if (head.size < sizeof head || head.size % 8 != 0 || head.size > end - at) break;
    taken = take_record(r, c, &ids, bytes + at, head.kind, head.size);
    at += head.size;
  }
  free(ids.paths);
  return taken < 0 ? -1 : 0;
}

int place_run_sites(coverage* c, run_sites* r) {
  int result = place_sites(c, r);
  release_run_sites(r);
  return result;
}

void release_run_sites(run_sites* r) {
  free(r->sites);
  *r = run_sites{};
}

int add_run_sites(coverage* c, const char* directory) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return -1;
  run_sites r{};
  int result = 0;
  for (const dirent* entry; result == 0 && (entry = readdir(dir)) != nullptr;) {
    if (strncmp(entry->d_name, site_file_prefix, sizeof site_file_prefix - 1) != 0) continue;
    char* path = joined(directory, "/", entry->d_name);
    if (path == nullptr) {
      result = -1;
      break;
    }
    char* bytes = nullptr;
    size_t n = 0;
    if (read_file_bytes(path, &bytes, &n) == 0) {  // one that vanished or cannot be read adds nothing
      result = gather_site_file(&r, c, bytes, n);
      free(bytes);
    }
    free(path);
  }
  closedir(dir);
  if (result == 0) return place_run_sites(c, &r);
  release_run_sites(&r);
  errno = ENOMEM;
  return -1;
}

void remove_run_directory(const char* directory) {
  DIR* dir = opendir(directory);
  if (dir != nullptr) {
    for (const dirent* entry; (entry = readdir(dir)) != nullptr;) {
      if (strncmp(entry->d_name, site_file_prefix, sizeof site_file_prefix - 1) != 0) continue;
      char* path = joined(directory, "/", entry->d_name);
      if (path != nullptr) unlink(path);
      free(path);
    }
    closedir(dir);
  }
  rmdir(directory);
}
