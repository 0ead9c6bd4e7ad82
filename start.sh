#!/usr/bin/env bash
# Builds the program and starts it on the console. The data files live in a
# folder of their own, never in the source tree: ~/.local/share/reviews, or,
# with the argument "demo", a fresh scratch copy of the demo data.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")" && pwd)
(cd "$source_dir" && cmake --preset default >/dev/null &&
  cmake --build --preset default --target reviews >/dev/null)

if [ "${1:-}" = demo ]; then
  data_dir=$(mktemp -d "${TMPDIR:-/tmp}/reviews-demo-XXXXXX")
  cp "$source_dir"/demo/*.txt "$data_dir"
else
  data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/reviews
  mkdir -p "$data_dir"
fi
echo "Data files in $data_dir" >&2
cd "$data_dir"
exec "$source_dir/build/reviews"
