#!/bin/sh
# Runs a test program with a Secret Service of its own: call it inside a private session
# bus (dbus-run-session). The keyring lives in a throw-away folder and is created unlocked
# with an empty password, so nothing touches the user's own keyrings. The daemon needs an
# empty line on stdin: with no input at all it creates no login keyring, and then no
# default collection exists to store into.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME"
printf '\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
