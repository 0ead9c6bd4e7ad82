#!/usr/bin/env bash
# Sets up what the build needs, builds the program and starts it on the
# console. The data files live in a folder of their own, never in the source
# tree: $XDG_DATA_HOME/reviews (~/.local/share/reviews), or, with the
# argument "demo", a scratch copy of the demo data that is removed once the
# program has ended (and so saved).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")" && pwd)

data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home=$HOME/.local/share
data_dir=$data_home/reviews

usage() {
  cat <<USAGE
Usage: ./start.sh [--install-deps]        build, then run on the data in
                                          $data_dir
       ./start.sh [--install-deps] demo   build, then run on a scratch copy of
                                          the demo data, removed when the
                                          program ends
       ./start.sh --check-deps [--install-deps]
                                          only check for (and install) the
                                          packages: exit 0 when none is
                                          missing any more
       ./start.sh --help                  this text

Before building, start.sh checks that the Debian packages the build and the
tests need are installed (packages/debian.txt lists them) and may install
the missing ones with apt-get: at a terminal after asking; without one only
as root or with --install-deps. When not root it uses sudo. Where it cannot
install, it prints the command to run; without libedit-dev the program is
still built, without line editing.

The program reads and saves its six data files in the folder it runs in;
its manual page says more: man ./doc/reviews.1
USAGE
}

demo=false
check_only=false
install_deps=false
for argument in "$@"; do
  case "$argument" in
    demo) demo=true ;;
    --check-deps) check_only=true ;;
    --install-deps) install_deps=true ;;
    -h | --help) usage; exit 0 ;;
    *) echo "start.sh: unknown argument '$argument'" >&2; usage >&2; exit 2 ;;
  esac
done
if $demo && $check_only; then
  echo "start.sh: demo and --check-deps do not go together" >&2
  exit 2
fi

# Sets `missing` to the listed packages (but those only CI needs) that are
# neither installed nor stood for by their command on PATH, with what each
# is for in `purposes`, and `blocking` to those nothing builds without. One
# dpkg-query for all, so that a machine that has everything pays nothing.
find_missing() {
  missing=() purposes=() blocking=()
  command -v dpkg-query >/dev/null || return 0  # not Debian: the build says
  local names=() needs=() commands=() reasons=()
  local name need command purpose
  while read -r name need command purpose; do
    [[ -z $name || $name == \#* || $need == ci ]] && continue
    names+=("$name") needs+=("$need") commands+=("$command")
    reasons+=("$purpose")
  done <"$source_dir/packages/debian.txt"
  local installed=" " line
  while read -r line; do
    [[ $line == *" installed" ]] && installed+="${line%% *} "
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${names[@]}" 2>/dev/null)
  local i
  for i in "${!names[@]}"; do
    [[ $installed == *" ${names[i]} "* ]] && continue
    [[ ${commands[i]} != - ]] && command -v "${commands[i]}" >/dev/null &&
      continue
    missing+=("${names[i]}")
    purposes+=("${reasons[i]}")
    [[ ${needs[i]} == program ]] && blocking+=("${names[i]}")
  done
  return 0
}

# Installs `missing` where it may: asked at a terminal, as root or with
# --install-deps without one; through sudo when not root, which must not
# ask for a password when nobody can type it.
install_missing() {
  local root=false terminal=false wanted=$install_deps answer
  [[ $(id -u) == 0 ]] && root=true
  [[ -t 0 && -t 2 ]] && terminal=true
  if ! $wanted && $terminal; then
    read -r -p "Install them now with apt-get? [Y/n] " answer || answer=n
    [[ -z $answer || $answer == [Yy]* ]] && wanted=true
  elif ! $wanted && $root; then
    wanted=true
  fi
  $wanted || return 1
  local runner=()
  if ! $root; then
    command -v sudo >/dev/null || return 1
    if $terminal; then runner=(sudo); else runner=(sudo -n); fi
  fi
  "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update &&
    "${runner[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y "${missing[@]}"
}

# Checks the packages and installs the missing ones where it may; returns 1
# when some are still missing.
set_up_packages() {
  find_missing
  ((${#missing[@]})) || return 0
  echo "start.sh: these Debian packages are missing:" >&2
  local i
  for i in "${!missing[@]}"; do
    printf '  %-16s %s\n' "${missing[i]}" "${purposes[i]}" >&2
  done
  install_missing && return 0
  local sudo="sudo "
  [[ $(id -u) == 0 ]] && sudo=""
  echo "start.sh: they were not installed; to install them, run:" >&2
  echo "  ${sudo}apt-get update && ${sudo}apt-get install -y ${missing[*]}" >&2
  return 1
}

if ! set_up_packages; then
  $check_only && exit 1
  if ((${#blocking[@]})); then
    echo "start.sh: cannot build without ${blocking[*]}" >&2
    exit 1
  fi
fi
$check_only && exit 0

log=$(mktemp "${TMPDIR:-/tmp}/reviews-build-XXXXXX")
if ! (cd "$source_dir" && cmake --preset default && cmake --build --preset default) \
    >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "start.sh: the build failed" >&2
  exit 1
fi
rm -f "$log"
program=$source_dir/build/reviews
editing=$("$program" --version | sed -n 2p)
[[ $editing == *"not built in"* ]] && echo "start.sh: $editing" >&2

if $demo; then
  data_dir=$(mktemp -d "${TMPDIR:-/tmp}/reviews-demo-XXXXXX")
  cp "$source_dir"/demo/*.txt "$data_dir"
  echo "Demo data in $data_dir (removed when the program ends)" >&2
  cd "$data_dir"
  # Ctrl-C and a closed terminal reach the program, which saves and ends;
  # the copy goes only after that.
  trap : INT TERM HUP
  status=0
  "$program" || status=$?
  cd /
  rm -rf "$data_dir"
  exit "$status"
fi

mkdir -p "$data_dir"
echo "Data files in $data_dir" >&2
cd "$data_dir"
exec "$program"
