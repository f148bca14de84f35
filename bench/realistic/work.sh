#!/bin/bash
# The benchmark's realistic fork-heavy case (bench/builtin.sh):
#   work.sh SANDBOX ROUNDS
# drives the small version manager beside it (tool, libexec/tool-*) as a
# shell prompt or a build would: in each round, in each of five project
# directories, it asks for the version in force, its prefix, which python
# runs and the list of versions, as command substitutions whose answers it
# checks. Every command is a bash script of its own that calls others
# through command substitutions, with its tests: about fourteen bash
# processes and as many substitutions for each question. The sandbox (the
# versions, a system python and the projects' version files) is made at
# the first run.
# Prints the number of answers checked.
set -e
here=.
case ${BASH_SOURCE[0]} in */*) here=${BASH_SOURCE[0]%/*} ;; esac
tool=$(cd "$here" && pwd)/tool
sandbox=$1
rounds=$2
export TOOL_ROOT=$sandbox/root
export PATH=$sandbox/system/bin:$PATH  # the system's own python
projects=$sandbox/projects
if [ ! -d "$TOOL_ROOT" ]; then
  mkdir -p "$sandbox/system/bin"
  printf '#!/bin/sh\necho "python system"\n' >"$sandbox/system/bin/python"
  chmod +x "$sandbox/system/bin/python"
  for version in 3.10.14 3.11.9 3.12.4 pypy-7.3; do
    mkdir -p "$TOOL_ROOT/versions/$version/bin"
    for program in python pip; do
      [ "$version/$program" != pypy-7.3/pip ] || continue
      printf '#!/bin/sh\necho "%s %s"\n' "$program" "$version" >"$TOOL_ROOT/versions/$version/bin/$program"
      chmod +x "$TOOL_ROOT/versions/$version/bin/$program"
    done
  done
  echo 3.12.4 >"$TOOL_ROOT/version"
  mkdir -p "$projects/app/src/module" "$projects/lib/test" "$projects/plain/docs"
  printf '# the application\n3.11.9\n' >"$projects/app/.tool-version"
  echo 3.10.14 >"$projects/lib/.tool-version"
  echo system >"$projects/plain/docs/.tool-version"
fi
checks=0
for ((round = 0; round < rounds; round++)); do
  for dir in app/src/module lib/test plain/docs plain .; do
    cd "$projects/$dir"
    name=$("$tool" version-name)
    prefix=$("$tool" prefix)
    [ -d "$prefix" ] || { echo "work.sh: no prefix $prefix for $name" >&2; exit 3; }
    python=$("$tool" which python)
    if [ "$name" != system ] && [ "$python" != "$prefix/bin/python" ]; then
      echo "work.sh: python $python for $name" >&2
      exit 4
    fi
    listed=$("$tool" versions)
    case $name:$listed in
    system:* | *"* $name"*) ;;
    *) echo "work.sh: $name not marked in the list" >&2; exit 5 ;;
    esac
    checks=$((checks + 4))
  done
  status=0
  TOOL_VERSION=pypy-7.3 "$tool" which pip >/dev/null 2>&1 || status=$?
  [ "$status" -eq 127 ] || { echo "work.sh: pip found in pypy-7.3 ($status)" >&2; exit 6; }
  checks=$((checks + 1))
done
echo "$checks answers checked"
