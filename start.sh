#!/usr/bin/env bash
# Sets up what the build needs, builds the program and starts it on the
# console, passing it the options given after start.sh's own. The data
# files live in a folder of their own, never in the source tree:
# $XDG_DATA_HOME/reviews (~/.local/share/reviews), or, with the argument
# "demo", a scratch copy of the demo data that is removed once the program
# has ended (and so saved).
#
# The program replaces start.sh (exec), so that the shell's job is the
# program itself: Ctrl-Z, bg and fg reach it as they reach the bare
# program, and its exit status, or the signal it died by, is the shell's.
#
# REVIEWS_BUILT_PROGRAM, for the tests: the program to run, already built;
# nothing is checked or built then.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")" && pwd)

data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home=$HOME/.local/share
data_dir=$data_home/reviews

usage() {
  cat <<USAGE
Usage: ./start.sh [--install-deps] [demo] [--] [OPTION...]
                    build, then run the program on the data in
                    $data_dir,
                    or with "demo" on a scratch copy of the demo data,
                    removed when the program ends; each OPTION goes to the
                    program (see below)
       ./start.sh --check-deps [--install-deps]
                    only check for (and install) the packages: exit 0 when
                    none is missing any more
       ./start.sh --help
                    this text, then the program's own

Before building, start.sh checks that the Debian packages the build and the
tests need are installed (packages/debian.txt lists them) and may install
the missing ones with apt-get: at a terminal after asking; without one only
as root or with --install-deps. When not root it uses sudo. Where it cannot
install, it prints the command to run; without libedit-dev the program is
still built, without line editing. The first build shows its progress.

The program's options come after start.sh's own (or after --): a FILE given
to --recover is taken from where start.sh was called; --recover does not go
with demo, whose copy would be removed with what it recovered. The program
reads and saves its six data files in the folder it runs in; its manual
page says more: man ./doc/reviews.1
USAGE
}

demo=false
check_only=false
install_deps=false
help=false
options=()
while (($#)); do
  case "$1" in
    demo) demo=true ;;
    --check-deps) check_only=true ;;
    --install-deps) install_deps=true ;;
    -h | --help) help=true ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done
# The rest is the program's; a file to recover is named from here.
while (($#)); do
  options+=("$1")
  if [[ $1 == --recover && $# -gt 1 ]]; then
    shift
    if [[ $1 == /* ]]; then options+=("$1"); else options+=("$PWD/$1"); fi
  fi
  shift
done
refuse() {
  echo "start.sh: $*" >&2
  echo "Try './start.sh --help' for more information." >&2
  exit 2
}
if $check_only && { $demo || ((${#options[@]})); }; then
  refuse "--check-deps takes no demo and no program options"
fi
if $demo && [[ " ${options[*]-} " == *" --recover "* ]]; then
  refuse "--recover does not go with demo: the scratch copy it recovers into is removed when the program ends"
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

# Builds the program in build/, quietly once it has been built: the first
# time, start.sh says so and shows the build's progress, since it takes a
# while. A failed build shows all it printed.
build_program() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/reviews-build-XXXXXX")
  if [[ ! -x $source_dir/build/reviews ]]; then
    echo "start.sh: building the program in $source_dir/build (the first time takes a while)" >&2
    if (cd "$source_dir" && cmake --preset default >"$log" 2>&1 &&
        cmake --build --preset default >&2); then
      rm -f "$log"
      echo "start.sh: built" >&2
      return 0
    fi
  elif (cd "$source_dir" && cmake --preset default &&
      cmake --build --preset default) >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  cat "$log" >&2
  rm -f "$log"
  echo "start.sh: the build failed" >&2
  return 1
}

if $help; then
  usage
  program=${REVIEWS_BUILT_PROGRAM:-$source_dir/build/reviews}
  if [[ -x $program ]] || { [[ -z ${REVIEWS_BUILT_PROGRAM:-} ]] && build_program; }; then
    echo
    echo "The program's own usage (each OPTION above is one of these):"
    echo
    "$program" --help
  else
    echo
    echo "The program's own usage shows once it is built: ./start.sh -- --help"
  fi
  exit 0
fi

if [[ -n ${REVIEWS_BUILT_PROGRAM:-} ]]; then
  program=$REVIEWS_BUILT_PROGRAM
else
  if ! set_up_packages; then
    $check_only && exit 1
    if ((${#blocking[@]})); then
      echo "start.sh: cannot build without ${blocking[*]}" >&2
      exit 1
    fi
  fi
  $check_only && exit 0
  build_program || exit 1
  program=$source_dir/build/reviews
  editing=$("$program" --version | sed -n 2p)
  [[ $editing == *"not built in"* ]] && echo "start.sh: $editing" >&2
fi

if $demo; then
  data_dir=$(mktemp -d "${TMPDIR:-/tmp}/reviews-demo-XXXXXX")
  cp "$source_dir"/demo/*.txt "$data_dir"
  echo "Demo data in $data_dir (removed when the program ends)" >&2
  # The copy is removed once the program has ended, however it ends, by a
  # helper in a session of its own (so that Ctrl-Z, Ctrl-C and a closed
  # terminal leave it alone): it reads a pipe whose write end only the
  # program holds, and that end closes with the program's last descriptor.
  exec {program_alive}> >(exec setsid sh -c 'cat >/dev/null; rm -rf "$1"' \
    sh "$data_dir" >/dev/null 2>&1)
  cd "$data_dir"
  exec "$program" ${options[@]+"${options[@]}"}
fi

mkdir -p "$data_dir"
echo "Data files in $data_dir" >&2
cd "$data_dir"
exec "$program" ${options[@]+"${options[@]}"}
