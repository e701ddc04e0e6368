#!/usr/bin/env bash
# Runs every benchmark program of a build, one after another, pinned to two cores inside the test
# environment, and prints one table: each figure that has a target (a counter `x` beside `target_x`, see
# testing/benchmark_runner.h) with its verdict, and a row for each program that crashed, timed out, was
# skipped or states no target.
#   bash scripts/benchmarks.sh [build folder] [name filter (grep -E)]
# ZOTA_BENCH_CORES picks the cores (default 0,1), ZOTA_BENCH_TIMEOUT the seconds a program may take
# (default 300). The JSON of each program stays in $ZOTA_BENCH_OUT (default a fresh folder under /tmp);
# ZOTA_BENCH_REPORT_ONLY=1 prints the table again from the programs already run there.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
filter=${2:-.}
cores=${ZOTA_BENCH_CORES:-0,1}
limit=${ZOTA_BENCH_TIMEOUT:-300}
out=${ZOTA_BENCH_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/zota-benchmarks.XXXXXX")}
mkdir -p "$out"

programs=$(find "$build/benchmarks" -maxdepth 1 -type f -perm -u+x -name '*_benchmark' | sort | grep -E "$filter")
if [ -z "$programs" ]; then
  echo "no benchmark programs in $build/benchmarks match '$filter'" >&2
  exit 1
fi
if [ -n "${ZOTA_BENCH_REPORT_ONLY:-}" ]; then
  programs=$(for status in "$out"/*.status; do echo "${status%.status}"; done | grep -E "$filter")
else
  echo "cores $cores, limit ${limit} s, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start, output in $out" >&2

  for program in $programs; do
    name=$(basename "$program")
    started=$(date +%s)
    timeout --kill-after=10 "$limit" taskset -c "$cores" bash "$root/scripts/with-test-env.sh" "$program" \
      --benchmark_format=console --benchmark_out_format=json --benchmark_out="$out/$name.json" \
      >"$out/$name.log" 2>&1
    echo "$? $(( $(date +%s) - started ))" >"$out/$name.status"
    echo "$name: rc $(cut -d' ' -f1 "$out/$name.status"), $(cut -d' ' -f2 "$out/$name.status") s" >&2
  done
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2
fi

python3 - "$out" $programs <<'EOF'
import json, os, sys

out, programs = sys.argv[1], [os.path.basename(p) for p in sys.argv[2:]]
rows, counts = [], {}

def add(program, case, figure, value, target, verdict, seconds):
    rows.append((program, case, figure, value, target, verdict, seconds))
    kind = verdict.split(':')[0]
    counts[kind] = counts.get(kind, 0) + 1

for program in programs:
    rc, seconds = open(os.path.join(out, program + '.status')).read().split()
    rc = int(rc)
    try:
        report = json.load(open(os.path.join(out, program + '.json')))
    except (OSError, ValueError):
        report = {'benchmarks': []}
    judged = False
    for bench in report.get('benchmarks', []):
        case = bench.get('run_name', bench.get('name', '?'))
        if bench.get('error_occurred'):
            add(program, case, '', '', '', 'skipped: ' + bench.get('error_message', ''), seconds)
            judged = True
            continue
        for key, target in bench.items():
            if not key.startswith('target_') or key[len('target_'):] not in bench:
                continue
            figure = key[len('target_'):]
            value = bench[figure]
            add(program, case, figure, '%.3g' % value, '%.3g' % target,
                'met' if value <= target else 'missed', seconds)
            judged = True
    if rc == 124 or rc == 137:
        add(program, '', '', '', '', 'fault: timed out', seconds)
    elif rc != 0:
        add(program, '', '', '', '', 'fault: exit status %d' % rc, seconds)
    elif not judged:
        add(program, '', '', '', '', 'no target', seconds)

header = ('program', 'case', 'figure', 'value', 'target', 'verdict', 's')
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
for row in [header] + rows:
    print('  '.join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip())
print()
print(', '.join('%s %d' % item for item in sorted(counts.items())))
EOF
