// A run's shared block for the tests (shared_run.h).
#include "shared_run.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include "trace/coverage/run_sites.h"
#include "trace/loadable/site_table.h"
#include "written_tracefile.h"

shared_run::shared_run(const std::string& paths, uint64_t arena_size) : paths_(paths), maker_(getpid()) {
  const run_settings settings = {0, 0, nullptr, 0, paths_.c_str(), 0, arena_size};
  made_ = make_run(settings, &fd_);
  EXPECT_NE(made_, nullptr);
  if (made_ == nullptr) return;
  attached_ = attach_run(handle().c_str(), &space_);
  EXPECT_NE(attached_, nullptr);
}

// The maker gives the life lock up before the block goes: a robust lock
// that its holder unmaps stays on the thread's list of robust locks, which
// the next one it takes would walk into the unmapped block.
shared_run::~shared_run() {
  stop_site_counting();
  if (made_ != nullptr && getpid() == maker_)
    pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(made_->life));
  unmap_run(attached_, &space_);
  end_run(made_);
  if (fd_ >= 0) close(fd_);
}

std::string shared_run::handle() const {
  char room[run_handle_room];
  return run_handle(made_, fd_, room);
}

void shared_run::start_counting(const std::string& start_directory) {
  site_counting settings = {paths_.c_str(), start_directory.c_str(), &space_};
  ASSERT_EQ(start_site_counting(settings), 0);
}

int shared_run::add_sites(coverage* c) const {
  site_space all;
  if (map_run_sites(fd_, made_, &all) != 0) return -1;
  const sites_image image = {all.buckets, all.head != nullptr ? all.head->bucket_count : 0, all.arena,
                             all.mapped};
  int result = add_run_sites(c, image);
  unmap_run(nullptr, &all);
  return result;
}

std::string shared_run::tracefile() const {
  coverage c{};
  EXPECT_EQ(add_sites(&c), 0);
  fold_coverage(&c);
  std::string text = written_tracefile(c);
  release_coverage(&c);
  return text;
}
