// The fuzz targets' fixture tree (see world.h): made once per process in a
// private temporary directory (under TMPDIR when every user can enter it,
// else under /tmp), removed when the process exits.
#pragma once

#include <string>
#include <sys/types.h>

// The ids the fixture's files belong to, and the run identities take.
constexpr uid_t fixture_user = 60001;        // the ordinary user the runs become
constexpr gid_t fixture_user_group = 60001;  // its group
constexpr uid_t fixture_owner = 60002;       // another user, owner of "oo"
constexpr gid_t fixture_owner_group = 60002;
constexpr gid_t fixture_real_group = 60010;       // a real gid differing from the effective one
constexpr gid_t fixture_effective_group = 60011;  // that effective gid
constexpr gid_t fixture_short_groups[] = {60020, 60021};
constexpr gid_t fixture_long_groups_first = 60100;  // 40 groups from here on
constexpr int fixture_long_groups_count = 40;

// Makes the tree on the first call; later calls only answer.
const std::string& fixture_directory();
const std::string& fixture_deep_directory();  // its path and "/f" make PATH_MAX - 1 bytes
// Removes the tree; for a process that is about to end without exiting.
void fixture_remove();
