// A run's sites (run_sites.h). Each entry is checked against the bytes of
// the image before anything of it is taken.
#include "trace/coverage/run_sites.h"

#include <stdlib.h>
#include <string.h>

#include "trace/coverage/site_column.h"
#include "trace/coverage/source_lines.h"
#include "trace/coverage/text_places.h"
#include "trace/shared/shared_sites.h"

namespace {

// By file, line, whether the block is known and which it is, and text:
// the sites that are one site come together.
int compare_sites(const void* left, const void* right) {
  const auto* a = static_cast<const run_site*>(left);
  const auto* b = static_cast<const run_site*>(right);
  int by_file = strcmp(a->file, b->file);
  if (by_file != 0) return by_file;
  if (a->line != b->line) return a->line < b->line ? -1 : 1;
  if (a->placed != b->placed) return a->placed < b->placed ? -1 : 1;
  if (a->placed && a->block != b->block) return a->block < b->block ? -1 : 1;
  return strcmp(a->text, b->text);
}

int add_text(run_sites* r, const run_text& text) {
  void* items = r->texts;
  if (make_room(&items, r->text_count, &r->text_capacity, sizeof(run_text)) != 0) return -1;
  r->texts = static_cast<run_text*>(items);
  r->texts[r->text_count++] = text;
  return 0;
}

// The text of n bytes at `text`, which a NUL must end.
const char* ended_text(const char* text, uint64_t n, const char* end) {
  if (n >= static_cast<uint64_t>(end - text) || memchr(text, '\0', n) != nullptr || text[n] != '\0')
    return nullptr;
  return text;
}

// The entry at an arena offset, when it lies whole in the image and reads
// as one: 1, with its head, its path and its text; 0 when it does not.
int entry_at(const sites_image& image, uint64_t offset, shared_site* entry, const char** path,
             const char** text) {
  if (offset < 8 || offset % 8 != 0 || offset > image.bytes || image.bytes - offset < sizeof(shared_site))
    return 0;
  memcpy(entry, image.arena + offset, sizeof *entry);
  const char* end = image.arena + image.bytes;
  *path = ended_text(image.arena + offset + sizeof *entry, entry->path_length, end);
  *text = *path != nullptr ? ended_text(*path + entry->path_length + 1, entry->text_length, end) : nullptr;
  return *text != nullptr;
}

// The entry at an arena offset, when it lies whole in the image and reads
// as one: 1 and it added to the gathering (its strings the coverage's), 0
// when it does not read, -1 without memory. A site whose path could not
// stand on a line of a coverage file, or is not absolute (nor empty, in a
// text), is skipped; so is a path's entry, which only the places of forks
// use.
int take_entry(coverage* c, const sites_image& image, uint64_t offset, run_sites* r, uint32_t* next) {
  shared_site entry;
  const char* path = nullptr;
  const char* text = nullptr;
  if (!entry_at(image, offset, &entry, &path, &text)) return 0;
  *next =
      __atomic_load_n(&reinterpret_cast<const shared_site*>(image.arena + offset)->next, __ATOMIC_ACQUIRE);
  if (entry.kind == entry_text) {
    const char* frames = keep_string(c, path, entry.path_length);
    const char* kept = frames != nullptr ? keep_string(c, text, entry.text_length) : nullptr;
    if (kept == nullptr) return -1;
    return add_text(r, {static_cast<uint32_t>(offset / 8), entry.origin, entry.line, frames, kept}) == 0 ? 1
                                                                                                         : -1;
  }
  const int in_text = entry.origin != 0 && entry.path_length == 0;
  if (entry.kind != entry_site || (!in_text && (path[0] != '/' || strpbrk(path, "\r\n") != nullptr)))
    return 1;
  run_site site = {nullptr, entry.line, nullptr, {}, in_text ? entry.origin : 0, 0, 0, 1};
  const auto* counts = reinterpret_cast<const shared_site*>(image.arena + offset)->counts;
  for (unsigned k = 0; k < outcome_kinds; ++k) site.counts[k] = __atomic_load_n(&counts[k], __ATOMIC_RELAXED);
  if (!in_text) {
    site.file = keep_string(c, path, entry.path_length);
    if (site.file == nullptr) return -1;
  }
  site.text = keep_string(c, text, entry.text_length);
  if (site.text == nullptr) return -1;
  return add_run_site(r, site) == 0 ? 1 : -1;
}

// Whether the entry at `at` (an arena offset / 8) lies whole in the image
// and reads as one.
int reads(const sites_image& image, uint32_t at) {
  shared_site entry;
  const char* path = nullptr;
  const char* text = nullptr;
  return entry_at(image, uint64_t{at} * 8, &entry, &path, &text);
}

// The entry behind a readable one in its chain, or 0 at the chain's end
// and where the next entry does not read.
uint32_t follow(const sites_image& image, uint32_t at) {
  const uint32_t next = __atomic_load_n(
      &reinterpret_cast<const shared_site*>(image.arena + uint64_t{at} * 8)->next, __ATOMIC_ACQUIRE);
  return reads(image, next) ? next : 0;
}

// How many entries of the chain from head read, each once: a chain that a
// damaged entry made loop ends where it comes back (Brent's detection of
// the loop, then the search for its start).
uint64_t chain_length(const sites_image& image, uint32_t head) {
  if (!reads(image, head)) return 0;
  uint64_t power = 1, loop = 1;
  uint32_t tortoise = head, hare = follow(image, head);
  while (hare != 0 && hare != tortoise) {
    if (power == loop) {
      tortoise = hare;
      power *= 2;
      loop = 0;
    }
    hare = follow(image, hare);
    ++loop;
  }
  uint64_t n = 0;
  if (hare == 0) {  // no loop: to the end
    for (uint32_t at = head; at != 0; at = follow(image, at)) ++n;
    return n;
  }
  tortoise = hare = head;
  for (uint64_t i = 0; i < loop; ++i) hare = follow(image, hare);
  for (; tortoise != hare; ++n) {
    tortoise = follow(image, tortoise);
    hare = follow(image, hare);
  }
  return n + loop;
}

// The most true and false answers a block of a line got, for each line of
// the folded branches: a malformed call decided nothing and is no hit.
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
        if (run->branches[i].branch != outcome_malformed)
          calls = saturating_add(calls, run->branches[i].taken);
      if (calls > most) most = calls;
    }
    if (add_line(run, {first.file, first.line, most, nullptr}) != 0) return -1;
  }
  return 0;
}

// A site that its line does not show keeps its text, for the report.
int add_branches(coverage* run, const run_site& site, uint64_t block) {
  const char* text = block_column(block) < 0 && *site.text != '\0' ? site.text : nullptr;
  for (uint64_t branch = outcome_true; branch <= outcome_malformed; ++branch) {
    if (branch == outcome_malformed && site.counts[branch] == 0) break;
    if (add_branch(run, {site.file, site.line, block, branch, site.counts[branch], site.ran, 0, text}) != 0)
      return -1;
  }
  return 0;
}

// The sites of one file, from first up to end, placed on the file's lines
// (those placed already at their blocks).
int place_file(coverage* run, const run_site* first, const run_site* end) {
  source_lines source;
  load_source(&source, first->file);  // without its lines, every site is unplaced
  int result = 0;
  for (const run_site* site = first; site < end && result == 0; ++site) {
    size_t length = 0;
    const char* line = site->placed ? nullptr : source_line(source, site->line, &length);
    result = add_branches(run, *site, site->placed ? site->block : site_block(line, length, site->text));
  }
  release_source(&source);
  return result;
}

int place_sites(coverage* c, run_sites* r) {
  size_t in_files = 0;  // the sites in texts that found no file are left out
  for (size_t i = 0; i < r->count; ++i)
    if (r->sites[i].file != nullptr) r->sites[in_files++] = r->sites[i];
  r->count = in_files;
  if (r->count > 1) qsort(r->sites, r->count, sizeof(run_site), compare_sites);
  size_t kept = 0;  // one entry for each site, its counts added up
  for (size_t i = 0; i < r->count; ++i) {
    if (kept > 0 && compare_sites(&r->sites[kept - 1], &r->sites[i]) == 0) {
      for (unsigned k = 0; k < outcome_kinds; ++k)
        r->sites[kept - 1].counts[k] = saturating_add(r->sites[kept - 1].counts[k], r->sites[i].counts[k]);
      r->sites[kept - 1].ran = r->sites[kept - 1].ran || r->sites[i].ran;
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

int add_run_site(run_sites* r, const run_site& site) {
  void* items = r->sites;
  if (make_room(&items, r->count, &r->capacity, sizeof(run_site)) != 0) return -1;
  r->sites = static_cast<run_site*>(items);
  r->sites[r->count++] = site;
  return 0;
}

int gather_shared_sites(run_sites* r, coverage* c, const sites_image& image) {
  for (uint32_t b = 0; b < image.bucket_count; ++b) {
    const uint32_t head = __atomic_load_n(&image.buckets[b], __ATOMIC_ACQUIRE);
    uint32_t at = head;
    for (uint64_t n = chain_length(image, head); n > 0; --n) {
      uint32_t next = 0;
      if (take_entry(c, image, uint64_t{at} * 8, r, &next) < 0) return -1;
      at = next;
    }
  }
  return 0;
}

int place_run_sites(coverage* c, run_sites* r) {
  int result = place_sites(c, r);
  release_run_sites(r);
  return result;
}

void release_run_sites(run_sites* r) {
  free(r->sites);
  free(r->texts);
  *r = run_sites{};
}

int add_run_sites(coverage* c, const sites_image& image) {
  run_sites r{};
  text_placing* p =
      gather_shared_sites(&r, c, image) == 0 ? begin_text_placing(&r, c, quoted_words{}) : nullptr;
  const int placed = p != nullptr && place_text_sites(p) == 0;
  end_text_placing(p);
  if (placed) return place_run_sites(c, &r);
  release_run_sites(&r);
  return -1;
}
