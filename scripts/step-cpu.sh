#!/usr/bin/env bash
# A compiler launcher that logs each step's CPU seconds (user and system) and its output, one line a step,
# to $ZOTA_STEP_CPU_LOG (the build folder's step-cpu.log when unset), then runs the step through ccache.
# On a shared machine a step's wall time grows with the load, its CPU time much less. Configure with
#   cmake -S . -B build -DCCACHE_PROGRAM=$PWD/scripts/step-cpu.sh ...
# and sum the log with python3 scripts/ninja-steps.py --cpu build/step-cpu.log.
out=
previous=
for argument in "$@"; do
  [ "$previous" = "-o" ] && out=$argument
  previous=$argument
done
case $out in
  /*) ;;
  *) out=$PWD/$out ;;
esac
log=${ZOTA_STEP_CPU_LOG:-}
if [ -z "$log" ]; then
  # The build folder holding the output (the foreign programs' steps run from their source folder).
  folder=$(dirname "$out")
  while [ "$folder" != / ] && [ ! -f "$folder/CMakeCache.txt" ]; do folder=$(dirname "$folder"); done
  log=$folder/step-cpu.log
fi
launcher=$(command -v ccache || true)
exec /usr/bin/time -a -o "$log" -f "%U %S $out" $launcher "$@"
