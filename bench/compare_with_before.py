#!/usr/bin/env python3
"""Side-by-side figures against the binaries built before a change.

Runs the same benchmarks of both flashbox_bench binaries in turns and keeps
the least wall time of each (the run least disturbed by other work on the
machine), so that a machine that gets busier slows both alike.

    bench/compare_with_before.py [--before DIR] [--rounds N] [--filter REGEX]
"""
import argparse
import json
import os
import subprocess

DEFAULT_FILTER = ('^BM_TckCycle(/|$)|^BM_ScanWrite|^BM_ProgramWordCycles|'
                  '^BM_ProgramWordsInBypass|^BM_BoundaryScanCycles|^BM_EraseAndProgramSector')


def run(binary, regex):
    out = subprocess.run([binary, '--benchmark_filter=' + regex, '--benchmark_format=json'],
                         capture_output=True, text=True, check=True).stdout
    times = {}
    for b in json.loads(out)['benchmarks']:
        name = b['name'].replace('/real_time', '')
        name = '/'.join(p for p in name.split('/') if not p.startswith('iterations:'))
        times[name] = (b['real_time'], b['time_unit'])
    return times


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument('--before', default='/tmp/before')
    p.add_argument('--after', default=os.path.join(here, '..', 'build', 'flashbox_bench'))
    p.add_argument('--rounds', type=int, default=5)
    p.add_argument('--filter', default=DEFAULT_FILTER)
    a = p.parse_args()
    best = {'before': {}, 'after': {}}
    for _ in range(a.rounds):
        for which, binary in (('before', os.path.join(a.before, 'flashbox_bench')), ('after', a.after)):
            for name, (t, unit) in run(binary, a.filter).items():
                if name not in best[which] or t < best[which][name][0]:
                    best[which][name] = (t, unit)
    print('%-36s %12s %12s %7s  unit' % ('benchmark (least wall time of %d)' % a.rounds, 'before', 'after',
                                          'ratio'))
    for name in sorted(best['after']):
        if name in best['before']:
            b, unit = best['before'][name]
            t, _ = best['after'][name]
            print('%-36s %12.4g %12.4g %7.3f  %s' % (name, b, t, t / b, unit))


if __name__ == '__main__':
    main()
