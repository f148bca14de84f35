# A client script in the way scripts use the bracket name: "[ ... ]" in
# conditions, if, && and while. The shell's own built-ins of that name are
# switched off, so each condition runs the "[" that PATH finds.
#
# Usage: bash --noprofile --norc bracket_client.sh EXPECTED_BRACKET FIXTURE
# Prints one line per probed condition (its words with FIXTURE shortened to
# "F", then the exit status and whatever it wrote on standard error) and one
# line per idiom; the caller compares the lines. Exits 2 when "[" is not
# the expected file.
enable -n test [

expected=$1
fixture=$2

# Nothing below may be answered by anything but the expected file.
case "$(type -t '[')" in
  file) ;;
  *) echo "bracket_client: [ is a $(type -t '['), not a file" >&2; exit 2 ;;
esac
case "$(type -P '[')" in
  "$expected") ;;
  *) echo "bracket_client: [ is $(type -P '['), not $expected" >&2; exit 2 ;;
esac

# probe WORD...: run the words as a command ("[" first) and print the
# result. The diagnostic's line end is dropped by the command substitution.
probe() {
  local err status
  err=$("$@" 2>&1 >/dev/null)
  status=$?
  printf '%s -> %s%s\n' "${*//"$fixture"/F}" "$status" "${err:+ $err}"
}

probe [ -d "$fixture/dir" ]
probe [ -d "$fixture/file" ]
probe [ -f "$fixture/link-to-file" ]
probe [ -s "$fixture/empty" ]
probe [ -e "$fixture/dangling" ]
probe [ -L "$fixture/dangling" ]
probe [ "$fixture/file" -ef "$fixture/link-to-file" ]
probe [ x ]
probe [ "" ]
probe [ ]
probe [ ! x ]
probe [ -n "" -o -d / ]
probe [ x = x -a y != z ]
probe [ 12 -eq 012 ]
probe [ -l abc -eq 3 ]
probe [ "(" x ")" ]
probe [ x y ]
probe [ x y z ]
probe [ -q x ]
probe [ 1 -gt x ]
probe [ x = ]
probe [ x = x x ]
probe [ x
probe [ x y

# The idioms themselves, each with the output it leads to.
if [ -f "$fixture/file" ]; then echo "if: a regular file"; else echo "if: not one"; fi
[ "$(cat "$fixture/file")" = hello ] && echo "and-list: contents match"
[ -z "$unset_variable" ] || echo "or-list: never printed"
count=0
while [ "$count" -lt 3 ]; do count=$((count + 1)); done
echo "while: counted to $count"
for name in dir file fifo dangling; do
  if [ -p "$fixture/$name" ]; then echo "for: $name is a fifo"; fi
done
# shellcheck disable=SC2078  # "[" is the command here, --version its word
echo "version: $([ --version ])"
