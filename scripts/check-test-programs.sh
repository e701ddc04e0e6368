#!/usr/bin/env bash
# Checks that scripts/setup.sh installs every outside program the tests start:
# - each program of scripts/test-programs.txt comes with its listed package (or a package it depends on),
#   and setup.sh installs that package;
# - test code starts outside programs only through testProgram / require_test_programs (never by bare
#   name), and names only listed programs there.
# Prints every problem and exits 1 when there is one.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/test-programs.sh"
problems=0
problem() {
  echo "$*" >&2
  problems=$((problems + 1))
}

installed=$(bash "$here/scripts/setup.sh" --print-packages) || problem "setup.sh --print-packages failed"

# Whether the package brings the owner: it is the owner, or depends on it up to three steps away
# (alternatives included).
brings() {
  local owner=$2 level=0 current=("$1") package
  while ((level <= 3 && ${#current[@]})); do
    for package in "${current[@]}"; do [ "$package" = "$owner" ] && return 0; done
    mapfile -t current < <(dpkg-query -W -f='${Pre-Depends}, ${Depends}\n' "${current[@]}" 2>/dev/null |
      tr ',|' '\n\n' | sed -e 's/([^)]*)//g' -e 's/:any//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
    level=$((level + 1))
  done
  return 1
}

programs=()
packages=()
files=()
while read -r program package _; do
  case "$program" in '' | '#'*) continue ;; esac
  if ! grep -qx -- "$package" <<<"$installed"; then
    problem "$program: setup.sh does not install its package $package"
  fi
  # Where packages put programs, whatever else PATH holds on this machine (type -P: a file, never a shell
  # keyword or builtin such as time).
  path=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin type -P "$program")
  if [ -z "$path" ]; then
    problem "$program is not installed (package $package)"
    continue
  fi
  programs+=("$program")
  packages+=("$package")
  files+=("$(readlink -f "$path")")
done <"$test_programs_list"

# One look-up for all files: dpkg-query -S reads every package's file list.
declare -A owners=()
if ((${#files[@]})); then
  while IFS= read -r line; do
    case "$line" in diversion*) continue ;; esac
    owners["${line#*: }"]=$(cut -d: -f1 <<<"${line%%: *}" | cut -d, -f1)
  done < <(dpkg-query -S "${files[@]}" 2>/dev/null)
fi
# With the merged /usr, dpkg may know a program under /bin or /sbin (coreutils' cp).
aliases=()
for file in "${files[@]}"; do
  case "$file" in /usr/bin/* | /usr/sbin/*) aliases+=("${file#/usr}") ;; esac
done
if ((${#aliases[@]})); then
  while IFS= read -r line; do
    case "$line" in diversion*) continue ;; esac
    owners["/usr${line#*: }"]=${owners["/usr${line#*: }"]:-$(cut -d: -f1 <<<"${line%%: *}" | cut -d, -f1)}
  done < <(dpkg-query -S "${aliases[@]}" 2>/dev/null)
fi
for i in "${!programs[@]}"; do
  owner=${owners["${files[i]}"]:-}
  if [ -z "$owner" ]; then
    problem "${programs[i]}: no package owns ${files[i]}"
  elif ! brings "${packages[i]}" "$owner"; then
    problem "${programs[i]} comes with $owner, which ${packages[i]} does not bring"
  fi
done

# Test sources: every *_test.cpp and the shared test support.
mapfile -t sources < <(cd "$here" && { find app runner plugins embedding install_helper -name '*_test.cpp'; \
  find testing -name '*.cpp' -o -name '*.h'; } | sort)
# A start by bare name (a literal without a folder) bypasses testProgram.
bare='(\.start|startDetached|QProcess::execute)\(\s*(QStringLiteral\(\s*)?"[^"/]*"'
while IFS= read -r hit; do
  problem "started by bare name (use testProgram): $hit"
done < <(cd "$here" && grep -nE "$bare" "${sources[@]}")

# Every name given to the helpers is listed.
named=$(cd "$here" && {
  grep -ohE 'testProgram\((QStringLiteral\()?"[^"]+"' "${sources[@]}" | sed -E 's/.*"([^"]+)"/\1/'
  grep -rhE '^\s*require_test_programs\s' scripts install_helper --include='*.sh' |
    grep -v '()' | sed -E 's/^\s*require_test_programs\s+//' | tr ' ' '\n'
} | sort -u)
for name in $named; do
  [ -n "$(test_program_package "$name")" ] || problem "$name is started by a test but not listed in scripts/test-programs.txt"
done

if ((problems)); then
  echo "check-test-programs: $problems problem(s)" >&2
  exit 1
fi
echo "check-test-programs: $(grep -cvE '^\s*(#|$)' "$test_programs_list") programs, all installed by setup.sh"
