#!/usr/bin/env bats
# The tests of backup.sh: bats backup.bats

setup() {
  work=$(mktemp -d)
  echo first >"$work/notes.txt"
}

teardown() {
  rm -rf "$work"
}

@test "copies the file into a new directory" {
  run "$BATS_TEST_DIRNAME/backup.sh" "$work/notes.txt" "$work/saved"
  [ "$status" -eq 0 ]
  [ "$output" = "$work/saved/notes.txt.bak" ]
  [ "$(cat "$work/saved/notes.txt.bak")" = first ]
}

@test "keeps the copy before" {
  "$BATS_TEST_DIRNAME/backup.sh" "$work/notes.txt" "$work/saved"
  echo second >"$work/notes.txt"
  run "$BATS_TEST_DIRNAME/backup.sh" "$work/notes.txt" "$work/saved"
  [ "$status" -eq 0 ]
  [ "$(cat "$work/saved/notes.txt.bak.1")" = first ]
  [ "$(cat "$work/saved/notes.txt.bak")" = second ]
}

@test "needs a file" {
  run "$BATS_TEST_DIRNAME/backup.sh"
  [ "$status" -eq 2 ]
  [ "$output" = "usage: backup.sh FILE [DIR]" ]
}
