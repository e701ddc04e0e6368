#!/usr/bin/env bash
# Installs what is missing, builds zota_qx against the campus sandbox (its own build folder), starts the
# sandbox, opens zota_qx and stops the sandbox when the window closes.
#   --school         builds and opens zota_qx against the real school's systems instead
#   --fault NAME     starts the sandbox with one peer in a failure mode (--list-faults lists them)
#   --delay MS       every HTTPS answer of the sandbox waits this long (default 40)
#   --build-only     builds and stops: zota_qx against the sandbox and zota_sandbox (the start-up
#                    benchmark's home tab case starts them itself), or with --school zota_qx alone
# Other arguments go to zota_qx. The sandbox listens on ports 443, 993 and 465 of the addresses in
# sandbox/addresses.txt, which needs root: as another user it is started through sudo (zota_qx always
# runs as the invoking user).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

mode=sandbox
build_only=0
sandbox_args=()
app_args=()
while (($#)); do
  case "$1" in
    --school) mode=school ;;
    --build-only) build_only=1 ;;
    --fault | --delay)
      (($# >= 2)) || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      sandbox_args+=("$1" "$2"); shift ;;
    --list-faults)
      # The sandbox's own list, as zota_sandbox prints it: nothing to install or build for that.
      exec awk '!/^[[:space:]]*(#|$)/ { name = $1; sub(/^[[:space:]]*[^[:space:]]+[[:space:]]+/, ""); print name ": " $0 }' \
        "$here/sandbox/faults.txt" ;;
    *) app_args+=("$1") ;;
  esac
  shift
done

bash "$here/scripts/setup.sh"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ "$mode" = school ]; then
  build_dir=${ZOTA_BUILD_DIR:-$here/build}
  ZOTA_BUILD_DIR="$build_dir" bash "$here/scripts/build.sh" --target zota_qx app
  [ "$build_only" = 1 ] && exit 0
  exec "$build_dir/bin/zota_qx" "${app_args[@]}"
fi

build_dir=${ZOTA_SANDBOX_BUILD_DIR:-$here/build-sandbox}
sandbox_dir=${ZOTA_SANDBOX_DIR:-$build_dir/campus-sandbox}

# Every host, base URL and the trusted authority from the one address table.
settings=("-DZOTA_EXTRA_CA_FILE=$sandbox_dir/authority.pem")
peers=()
while read -r system address names; do
  case "$system" in '' | '#'*) continue ;; esac
  for name in $names; do
    case "$name" in
      *:/*) settings+=("-D${name%%:*}=https://$address${name#*:}") ;;
      *_BASE_URL) settings+=("-D$name=https://$address") ;;
      *) settings+=("-D$name=$address") ;;
    esac
  done
  [ "$system" = domain ] && continue
  if [ "$system" = mail ]; then peers+=("$address:993" "$address:465"); else peers+=("$address:443"); fi
done <"$here/sandbox/addresses.txt"
# True when the build folder's cache already holds every setting with the same value: configuring again
# would change nothing (the build itself re-runs CMake when a CMakeLists.txt changed).
settings_unchanged() {
  local cache="$build_dir/CMakeCache.txt" setting name value
  [ -f "$build_dir/build.ninja" ] && [ -f "$cache" ] || return 1
  declare -A cached=()
  while IFS= read -r line; do
    case "$line" in '' | '#'* | '//'*) continue ;; esac
    name=${line%%:*}
    cached["$name"]=${line#*=}
  done <"$cache"
  for setting in "${settings[@]}"; do
    setting=${setting#-D}
    name=${setting%%=*}
    value=${setting#*=}
    [ -n "${cached[$name]+set}" ] && [ "${cached[$name]}" = "$value" ] || return 1
  done
}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOTA_BUILD_BENCHMARKS=OFF "${settings[@]}"
elif ! settings_unchanged; then
  cmake -B "$build_dir" "${settings[@]}" >/dev/null
fi
ZOTA_BUILD_DIR="$build_dir" bash "$here/scripts/build.sh" --target zota_qx app zota_sandbox
if [ "$build_only" = 1 ]; then
  echo "Built the sandbox's zota_qx and zota_sandbox in $build_dir"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "run.sh: the campus sandbox needs root for ports 443, 993 and 465 and for Dovecot;" >&2
    echo "run.sh: run this as root, or install sudo (or use --school for the real school's systems)." >&2
    exit 1
  fi
  echo "The campus sandbox listens on ports 443, 993 and 465 of 127.0.42.x, which needs root: sudo asks once."
  if ! sudo -v; then
    echo "run.sh: without root the campus sandbox cannot start." >&2
    exit 1
  fi
  as_root=(sudo --)
fi

mkdir -p "$sandbox_dir"
ready="$sandbox_dir/ready"
log="$sandbox_dir/sandbox.log"
rm -f "$ready" 2>/dev/null || "${as_root[@]}" rm -f "$ready"
# The sandbox reads its standard input and stops when it closes: when this script ends, however it ends.
exec 3> >(exec "${as_root[@]}" "$build_dir/bin/zota_sandbox" --folder "$sandbox_dir" --ready-file "$ready" \
  --stop-on-eof "${sandbox_args[@]}" >"$log" 2>&1)

stop_sandbox() {
  exec 3>&-
  for _ in $(seq 1 100); do [ -e "$ready" ] || return 0; sleep 0.1; done
  echo "run.sh: the sandbox did not stop; see $log" >&2
}
trap stop_sandbox EXIT

for _ in $(seq 1 600); do
  [ -e "$ready" ] && break
  if grep -q '^zota_sandbox: ' "$log" 2>/dev/null; then
    echo "run.sh: the campus sandbox did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -e "$ready" ] || { echo "run.sh: the campus sandbox did not start within 60 s; see $log" >&2; exit 1; }
for peer in "${peers[@]}"; do
  if ! timeout 5 bash -c "exec 9<>/dev/tcp/${peer%:*}/${peer#*:}" 2>/dev/null; then
    if grep -q '^fault mail-down' "$log" && [[ "$peer" != *:443 ]]; then continue; fi
    echo "run.sh: $peer does not answer; see $log" >&2
    exit 1
  fi
done

student="$here/sandbox/data/student.json"
number=$(sed -n 's/.*"number": *"\([^"]*\)".*/\1/p' "$student")
password=$(sed -n 's/.*"password": *"\([^"]*\)".*/\1/p' "$student")
# In the login form's own words: the student number is the ZOTA account, the password the Lernio one.
echo "Campus sandbox ready. Sign in with User Id $number (your ZOTA account) and Password $password (your Lernio password)"
"$build_dir/bin/zota_qx" "${app_args[@]}"
