#!/usr/bin/env bash
# The built program under Xvfb in an empty directory: it creates the database's 96 files, holds
# all 35 tables open (their lock files exist), draws something that is not one flat colour, and
# on SIGTERM exits with status 0 leaving no lock file.
# Usage: RunUnderXvfb.sh <program>
set -uo pipefail
program="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/db" "$dir/fb"
cd "$dir/db"
xvfb-run -a -s "-screen 0 1280x1024x24 -fbdir $dir/fb" "$program" > "$dir/log" 2>&1 &
runner=$!
fail() { echo "FAILED: $*"; cat "$dir/log"; kill -TERM "$runner" 2>/dev/null; exit 1; }

locks=0
for _ in $(seq 1 600); do
  locks=$(ls "$dir"/db/*.tdbl 2>/dev/null | wc -l)
  [ "$locks" -ge 35 ] && break
  sleep 0.2
done
[ "$locks" -eq 35 ] || fail "$locks of 35 lock files"

# The screen, as Xvfb keeps it in XWD form: a band through the middle of the screen (inside the
# main window) holds more than one colour once the window is painted, which may come a moment
# after the tables are open.
colours=0
for _ in $(seq 1 150); do
  colours=$(dd if="$dir/fb/Xvfb_screen0" bs=1M skip=2 count=1 2>/dev/null | od -An -tx4 -v | tr -s ' ' '\n' | sort -u | wc -l)
  [ "$colours" -gt 3 ] && break
  sleep 0.2
done
[ "$colours" -gt 3 ] || fail "the screen is one flat colour"

pid=$(pgrep -P "$runner" -f "$program" | head -1)
[ -n "$pid" ] || pid=$(pgrep -f "^$program" | head -1)
[ -n "$pid" ] || fail "the program's process was not found"
kill -TERM "$pid"
wait "$runner"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
ls "$dir"/db/*.tdbl >/dev/null 2>&1 && fail "lock files left"
files=$(ls "$dir/db" | grep -v '\.tdbd$' | wc -l)
[ "$files" -eq 96 ] || fail "$files table files, not 96"
echo "ok: 96 files, 35 tables held open, $colours colours on screen, exit 0 on SIGTERM"
