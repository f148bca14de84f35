// The places of forks (fork_places.h). Every field is written and read
// with atomic operations: the slot is memory that other processes write.
#include "trace/shared/fork_places.h"

// Hands a fork's place to a later lookup under the same id, through the one slot that the id's
// remainder picks: ids 5 and 4101 share slot 5, where the later note replaces the earlier.
void note_fork_place(fork_place* table, uint32_t child, const fork_place& place) {
  fork_place* slot = &table[child % fork_place_count];
  __atomic_store_n(&slot->child, 0, __ATOMIC_RELAXED);
  // Pairs with the acquire fence in find_fork_place: a reader that saw a new field then finds the
  // 0 or a later id, not the old one.
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&slot->parent, place.parent, __ATOMIC_RELAXED);
  __atomic_store_n(&slot->line, place.line, __ATOMIC_RELAXED);
  __atomic_store_n(&slot->text, place.text, __ATOMIC_RELAXED);
  __atomic_store_n(&slot->path, place.path, __ATOMIC_RELAXED);
  __atomic_store_n(&slot->child, child, __ATOMIC_RELEASE);
}

int find_fork_place(const fork_place* table, uint32_t child, uint32_t parent, fork_place* place) {
  const fork_place* slot = &table[child % fork_place_count];
  // An id of 0 would match an empty or half-written slot, so it is refused first.
  if (child == 0 || __atomic_load_n(&slot->child, __ATOMIC_ACQUIRE) != child) return 0;
  fork_place read = {child,
                     __atomic_load_n(&slot->parent, __ATOMIC_RELAXED),
                     __atomic_load_n(&slot->line, __ATOMIC_RELAXED),
                     __atomic_load_n(&slot->text, __ATOMIC_RELAXED),
                     __atomic_load_n(&slot->path, __ATOMIC_RELAXED),
                     0};
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (__atomic_load_n(&slot->child, __ATOMIC_RELAXED) != child || read.parent != parent) return 0;
  *place = read;
  return 1;
}
