#!/usr/bin/env bash
# Runs a command on an X server of its own: a new Xvfb of 1280x1024 pixels whose display number
# the server picks itself (-displayfd), so that tests run in parallel never share or race for
# one. The server ends with the command; the command's status is the script's.
# Usage: UnderXvfb.sh <command> [arguments...]
set -uo pipefail
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
server=$!
display=""
read -r -t 30 display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
  echo "UnderXvfb: the X server did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
