#!/usr/bin/env bash
# run_with_xvfb.sh DEPTH shm|noshm COMMAND...
# Runs COMMAND against a private Xvfb of its own (never the user's display),
# with a scratch HOME and X11ROOT so no settings file of the user is read.
# $QUOLL_TEST_SYSTEM_SETTINGS, when set, becomes the system settings file
# (read when a test writes no user file of its own).
set -u
depth=$1; shm=$2; shift 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quoll-test.XXXXXX")
mkdir -p "$scratch/home" "$scratch/x11root"
if [ -n "${QUOLL_TEST_SYSTEM_SETTINGS:-}" ]; then
  mkdir -p "$scratch/x11root/XFree86/lib/X11/quoll"
  printf '%s\n' "$QUOLL_TEST_SYSTEM_SETTINGS" > "$scratch/x11root/XFree86/lib/X11/quoll/quollrc"
fi
ext=()
[ "$shm" = noshm ] && ext=(-extension MIT-SHM)

exec 3> "$scratch/displayfd"
# -noreset: without it the server regenerates whenever its last client leaves,
# and a test process that connects at that moment finds no server.
Xvfb -displayfd 3 -nolisten tcp -screen 0 "1280x1024x$depth" \
     -ac -noreset "${ext[@]}" > "$scratch/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
# A terminate request that reaches the server while it is still setting up is
# forgotten when its main loop starts, so ask again, and in the end insist.
cleanup() {
  for i in $(seq 1 100); do
    kill -0 "$xvfb" 2>/dev/null || break
    [ $((i % 20)) = 1 ] && kill "$xvfb" 2>/dev/null
    sleep 0.05
  done
  kill -KILL "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

for _ in $(seq 1 200); do
  [ -s "$scratch/displayfd" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb failed to start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1
  fi
  sleep 0.05
done
num=$(head -n1 "$scratch/displayfd")
[ -n "$num" ] || { echo "Xvfb gave no display number" >&2; exit 1; }

export DISPLAY=":$num" HOME="$scratch/home" X11ROOT="$scratch/x11root"
export QUOLL_TEST_SCRATCH="$scratch" QUOLL_TEST_DEPTH="$depth" QUOLL_TEST_SHM="$shm"
unset XAUTHORITY
"$@"
