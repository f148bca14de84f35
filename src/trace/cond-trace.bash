#!/bin/bash -p
# cond-trace [-o FILE] SCRIPT [ARG...]
# cond-trace [-o FILE] -c COMMANDS [NAME [ARG...]]
#
# Runs a bash script unchanged with cond's tracing loadable in place of its
# tests: every "cond", "[" and "test" it calls answers as the cond built-in
# does and writes a record of why (cond-trace(1)).
#
# The launcher's own bash runs privileged (-p) only so that it reads no
# BASH_ENV itself: the user's belongs to the traced run alone.
#
# This one file is both the launcher and the start-up file of every bash
# the run starts: the launcher puts its own path in BASH_ENV, which each
# non-interactive bash reads before its first command, the script's and
# those of the bash scripts it runs. Read so ($0 is then the script, not
# this file), it loads the loadable from ../lib/bash beside this file and
# then reads the user's own BASH_ENV, kept in COND_TRACE_BASH_ENV. It sets
# no variable and defines no function there: the script finds the shell as
# it would without the trace, but for the three built-ins.
case $0 in
"${BASH_SOURCE[0]}")
  name=${0##*/}
  # This file by an absolute path: the run may change directory before a
  # child bash reads it.
  self=${BASH_SOURCE[0]}
  case $self in
  /*) ;;
  *) self=$PWD/$self ;;
  esac
  loadable=${self%/*}/../lib/bash/cond-trace

  # Output of --help and --version that never reached its file fails.
  say() {
    printf '%s' "$1" 2>/dev/null || {
      printf '%s: write error\n' "$name" >&2
      exit 1
    }
    exit 0
  }
  usage_error() {
    printf '%s: %s\nTry '\''%s --help'\'' for more information.\n' "$name" "$1" "$name" >&2
    exit 2
  }

  # A sole "--help" or "--version", or an unambiguous start of one.
  case $#:$1 in
  1:--h*)
    case --help in "$1"*)
      say "Usage: $name [-o FILE] SCRIPT [ARG...]
  or:  $name [-o FILE] -c COMMANDS [NAME [ARG...]]
  or:  $name OPTION
Run a bash script with cond's tracing built-in in place of its tests
(cond, [ and test), and write for each test where it stands, the words it
got, its answer and the facts that decided it.

  -o FILE       append the trace to FILE (made with mode 0600 if needed);
                without it, the trace goes to standard error
  -c COMMANDS   run COMMANDS, with NAME as \$0 and ARGs after it

  --help      display this help and exit
  --version   output version information and exit

Bash scripts that the script runs are traced too, into the same place.
"
      ;;
    esac
    ;;
  1:--v*) case --version in "$1"*) say "$name - @COND_PACKAGE_STRING@
" ;; esac ;;
  esac

  file=
  commands=
  run_commands=0
  while :; do
    case ${1-} in
    -o)
      case $# in 1) usage_error "option requires an argument -- 'o'" ;; esac
      file=$2
      shift 2
      ;;
    -o*)
      file=${1#-o}
      shift
      ;;
    -c)
      case $# in 1) usage_error "option requires an argument -- 'c'" ;; esac
      commands=$2
      run_commands=1
      shift 2
      break
      ;;
    --)
      shift
      break
      ;;
    --?*) usage_error "unrecognized option '$1'" ;;
    -?*) usage_error "invalid option -- '${1#-}'" ;;
    *) break ;;
    esac
  done
  case $run_commands:$# in 0:0) usage_error "no script to run" ;; esac

  # The loadable must load here, or the run would go untraced.
  enable -f "$loadable" cond || exit 126
  enable -d cond

  # The trace's descriptor, open in every process of the run: FILE, or a
  # copy of this standard error, so that a test's own redirection of its
  # standard error (2>/dev/null) does not move the trace. It is moved to
  # the first free descriptor from 100 up, out of the way of the numbers
  # scripts name themselves (3 to 9, and 10 up for "exec {name}>").
  if case $file in '') false ;; esac then
    mask=$(umask)
    umask 077
    { exec {trace}>>"$file"; } 2>/dev/null || {
      printf '%s: cannot append to %s\n' "$name" "$file" >&2
      exit 1
    }
    umask "$mask"
  else
    exec {trace}>&2
  fi
  for ((high = 100; high < 200; high++)); do
    { : >&"$high"; } 2>/dev/null || break
  done
  eval "exec $high>&$trace $trace>&-"
  export COND_TRACE_FD=$high

  case ${BASH_ENV+set} in
  set) export COND_TRACE_BASH_ENV=$BASH_ENV ;;
  *) unset COND_TRACE_BASH_ENV ;;
  esac
  export BASH_ENV=$self

  case $run_commands in
  1) exec -a bash "$BASH" -c "$commands" "$@" ;;
  *) exec "$BASH" "$@" ;;
  esac
  ;;
*)
  enable -f "${BASH_SOURCE[0]%/*}/../lib/bash/cond-trace" cond '[' test
  # The user's own BASH_ENV as bash takes it: expanded as between double
  # quotes, and read when it names a file that can be opened.
  case ${COND_TRACE_BASH_ENV:+set} in
  set)
    eval "{ : <\"${COND_TRACE_BASH_ENV//\"/\\\"}\"; } 2>/dev/null && . \"${COND_TRACE_BASH_ENV//\"/\\\"}\""
    ;;
  esac
  ;;
esac
