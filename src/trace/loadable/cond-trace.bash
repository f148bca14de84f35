{ enable -f "${BASH_SOURCE%/*}/cond-trace" cond '[' test && ${COND_TRACE_FLAGS+:} return; } 2>/dev/null || COND_TRACE_FLAGS= # cond-trace's start-up file: see cond-trace(1)
#
# The start-up file of every bash that cond-trace starts, installed beside
# the tracing loadable: cond-trace names it in BASH_ENV, which each
# non-interactive bash reads before its first command, the script's and
# those of the bash scripts it runs. It loads the loadable from beside this
# file and then reads the user's own BASH_ENV, kept in COND_TRACE_BASH_ENV,
# as bash would have read it: expanded as between double quotes, and only
# when it names a file that can be opened. It leaves no variable and no
# function behind: the script finds the shell as it would without the
# trace, but for the three built-ins.
#
# Every bash of a run reads this file, and bash parses a line at a time as
# it runs them, at a cost for each word: the common case (neither -v nor
# -x, no BASH_ENV of the user's) reads the first line alone. -v and -x
# (also through an exported SHELLOPTS) would show its lines. The first line
# is the one line that -v shows, since bash echoes a line as it reads it,
# before it can run; -x shows nothing of it, as its group's standard error
# is /dev/null, where -x writes the group's trace. As the loadable is loaded
# from this file, it turns both off and names in COND_TRACE_FLAGS those that
# were on, or leaves it empty where neither was but the user has a
# BASH_ENV; otherwise it leaves the variable unset, and the first line ends
# the reading (src/trace/loadable/startup_quiet.cpp). Where the loading fails, the
# first line sets the variable empty, and the rest of the file loads again
# outside the group, which shows why, and reads the user's file as always.
#
# The last command, a case read and begun while both are still off (so
# that neither shows it), turns them on again in the same way where they
# were on, and reads the user's file where there is one, whose lines they
# show as bash shows them; with -x, the "." that reads it shows too.
#
# This file is read under the script's own options, -e and -u among them:
# no command here may fail or name an unset variable. It is installed
# without its lines of comments, which every bash of a run would read.
#
# Sourced again by the user's own file (its BASH_ENV names this file by a
# path that only bash expands), it reads nothing more: the loadable is
# loaded already and the variable unset, so the first line ends it.
enable cond 2>/dev/null || enable -f "${BASH_SOURCE%/*}/cond-trace" cond '[' test || :
unset COND_TRACE_BASH_ENV_FILE
case ${#BASH_SOURCE[@]}:${COND_TRACE_BASH_ENV:+set} in
1:set) # read as BASH_ENV itself
  eval "COND_TRACE_BASH_ENV_FILE=\"${COND_TRACE_BASH_ENV//\"/\\\"}\""
  { : <"$COND_TRACE_BASH_ENV_FILE"; } 2>/dev/null || unset COND_TRACE_BASH_ENV_FILE
  ;;
esac
case $COND_TRACE_FLAGS:${COND_TRACE_BASH_ENV_FILE+file} in
*[vx]*:file)
  { case $COND_TRACE_FLAGS in *v*) set -v ;; esac; case $COND_TRACE_FLAGS in *x*) set -x ;; esac; unset COND_TRACE_FLAGS; } 2>/dev/null
  . "$COND_TRACE_BASH_ENV_FILE"
  { unset COND_TRACE_BASH_ENV_FILE; } 2>/dev/null
  ;;
*[vx]*:) { case $COND_TRACE_FLAGS in *v*) set -v ;; esac; case $COND_TRACE_FLAGS in *x*) set -x ;; esac; unset COND_TRACE_FLAGS; } 2>/dev/null ;;
*:file)
  unset COND_TRACE_FLAGS
  . "$COND_TRACE_BASH_ENV_FILE"
  unset COND_TRACE_BASH_ENV_FILE
  ;;
*) unset COND_TRACE_FLAGS ;;
esac
