#!/usr/bin/env bash
# Builds the program and starts it on the console. The data files live in a
# folder of their own, never in the source tree: ~/.local/share/reviews, or,
# with the argument "demo", a scratch copy of the demo data that is removed
# once the program has ended (and so saved).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")" && pwd)

usage() {
  cat <<'USAGE'
Usage: ./start.sh          build, then run on the data in ~/.local/share/reviews
       ./start.sh demo     build, then run on a scratch copy of the demo data,
                           removed when the program ends
       ./start.sh --help   this text

The program reads and saves its six data files in the folder it runs in;
`build/reviews --help` says more.
USAGE
}

case "${1:-}" in
  "" | demo) ;;
  -h | --help) usage; exit 0 ;;
  *) echo "start.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
esac
if (($# > 1)); then
  echo "start.sh: one argument at most" >&2
  exit 2
fi

log=$(mktemp "${TMPDIR:-/tmp}/reviews-build-XXXXXX")
if ! (cd "$source_dir" && cmake --preset default && cmake --build --preset default) \
    >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "start.sh: the build failed" >&2
  exit 1
fi
rm -f "$log"

if [ "${1:-}" = demo ]; then
  data_dir=$(mktemp -d "${TMPDIR:-/tmp}/reviews-demo-XXXXXX")
  cp "$source_dir"/demo/*.txt "$data_dir"
  echo "Demo data in $data_dir (removed when the program ends)" >&2
  cd "$data_dir"
  # Ctrl-C and a closed terminal reach the program, which saves and ends;
  # the copy goes only after that.
  trap : INT TERM HUP
  status=0
  "$source_dir/build/reviews" || status=$?
  cd /
  rm -rf "$data_dir"
  exit "$status"
fi

data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/reviews
mkdir -p "$data_dir"
echo "Data files in $data_dir" >&2
cd "$data_dir"
exec "$source_dir/build/reviews"
