# Sourced by the test scripts: require_test_programs NAME... stops the script at once, naming the
# program and its package, when one of them is missing or not listed in scripts/test-programs.txt.
test_programs_list="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/test-programs.txt"

# The package of a listed program, or nothing.
test_program_package() {
  local program package _
  while read -r program package _; do
    case "$program" in '' | '#'*) continue ;; esac
    if [ "$program" = "$1" ]; then
      echo "$package"
      return
    fi
  done <"$test_programs_list"
}

# The program's file on PATH or in the system folders (never a shell keyword or builtin), or nothing.
test_program_path() {
  PATH="$PATH:/usr/sbin:/sbin" type -P "$1" 2>/dev/null || true
}

require_test_programs() {
  local name package
  for name in "$@"; do
    package=$(test_program_package "$name")
    if [ -z "$package" ]; then
      echo "$name is not listed in scripts/test-programs.txt" >&2
      exit 127
    fi
    if [ -z "$(test_program_path "$name")" ]; then
      echo "$name is not installed (Debian package $package): run scripts/setup.sh" >&2
      exit 127
    fi
  done
}
