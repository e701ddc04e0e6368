#!/usr/bin/env python3
# Sums a build folder's .ninja_log by kind of step and lists the most expensive steps.
# Usage: python3 scripts/ninja-steps.py build/.ninja_log [how-many]
#        python3 scripts/ninja-steps.py --cpu cpu.log [how-many]
# Times of .ninja_log are wall seconds per step, so on N cores the wall time is roughly the sum over N; on a
# shared machine they grow with its load. A log of scripts/step-cpu.sh holds each compile step's CPU seconds
# (user and system) instead, which the load changes little.
import collections
import os
import sys

cpu = sys.argv[1] == '--cpu'
args = sys.argv[2:] if cpu else sys.argv[1:]
path = args[0]
top = int(args[1]) if len(args) > 1 else 10

latest = {}
if cpu:
    # "<user> <system> <output>" a line; a step built again counts once, with its last figures.
    with open(path) as f:
        for line in f:
            fields = line.split(' ', 2)
            if len(fields) != 3 or fields[0].startswith('Command'):
                continue
            try:
                seconds = float(fields[0]) + float(fields[1])
            except ValueError:
                continue
            out = fields[2].strip()
            latest[os.path.relpath(out, os.path.dirname(os.path.abspath(path)))] = seconds
else:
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
