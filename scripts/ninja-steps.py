#!/usr/bin/env python3
# Sums a build folder's .ninja_log by kind of step and lists the most expensive steps.
# Usage: python3 scripts/ninja-steps.py build/.ninja_log [how-many]
# Times are per step, so on N cores the wall time is roughly the sum over N.
import collections
import sys

path = sys.argv[1]
top = int(sys.argv[2]) if len(sys.argv) > 2 else 10

# A step with several outputs is logged once per output with the same times and command hash.
steps = {}
with open(path) as f:
    for line in f:
        if line.startswith('#'):
            continue
        start, end, _, out, command = line.rstrip('\n').split('\t')
        key = (start, end, command)
        if key not in steps or len(out) < len(steps[key][0]):
            steps[key] = (out, (int(end) - int(start)) / 1000.0)
# Keep the last build of each output only.
latest = {}
for out, seconds in steps.values():
    latest[out] = seconds


def kind(out):
    name = out.split('/')[-1]
    is_test = any(part in out for part in ('_test.dir', '_benchmark.dir', '_fuzzer.dir', 'testing/'))
    if 'cmake_pch' in out or out.endswith('.gch'):
        return 'pch'
    if 'mocs_compilation' in out or '_autogen' in out:
        return 'moc'
    if out.endswith('.exe') or out.endswith('.obj') or '/win32/' in '/' + out or 'win32.objects/' in out:
        return 'mingw'
    # clang++'s libFuzzer harnesses: their objects, then their links.
    if '_fuzzer' in out and '.objects/' in out:
        return 'fuzzer'
    if out.endswith('.o'):
        return 'test-compile' if is_test else 'lib-compile'
    if out.endswith('.a'):
        return 'archive'
    if out.endswith('.so') or out.startswith('bin/') or out.startswith('data/'):
        return 'link'
    if out.startswith('tests/') or out.startswith('benchmarks/') or '_test' in name or '_fuzzer' in name:
        return 'test-link'
    return 'other'


total = collections.Counter()
count = collections.Counter()
for out, seconds in latest.items():
    k = kind(out)
    total[k] += seconds
    count[k] += 1
print('total step-seconds %.0f over %d steps' % (sum(total.values()), len(latest)))
for k, seconds in total.most_common():
    print('  %-13s %7.0f s %6d steps' % (k, seconds, count[k]))
print('most expensive:')
for out, seconds in sorted(latest.items(), key=lambda item: -item[1])[:top]:
    print('  %7.1f s  %s' % (seconds, out))
