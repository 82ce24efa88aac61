#!/usr/bin/env python3
"""Compares the verdicts of two quarn_bench runs.

Each run's output (what quarn_bench printed, ratio table included) is read; rows with a
goal carry a verdict, "met" or "missed". Two runs agree when every row both have gives
the same verdict, but for rows whose ratio lies within the margin (10 % by default) of
the goal in either run: those may fall either side from noise alone. Prints the rows
that disagree and a count; exits 1 when any disagree, 2 on unreadable input.
"""
import argparse
import re
import sys

ROW = re.compile(r'^(BM_\S+)\s+(BM_\S+)\s+([0-9.]+)\s+([0-9.]+)\s+(met|missed)\s*$')


def read_verdicts(path):
    rows = {}
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            for line in f:
                m = ROW.match(line)
                if m:
                    rows[(m.group(1), m.group(2))] = (float(m.group(3)), float(m.group(4)), m.group(5))
    except OSError as e:
        print(f'bench-verdicts: cannot read {path}: {e.strerror}', file=sys.stderr)
        sys.exit(2)
    return rows


def near_goal(ratio, goal, margin):
    return abs(ratio - goal) <= margin * goal


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('first')
    parser.add_argument('second')
    parser.add_argument('--margin', type=float, default=0.10, help='fraction of the goal (default 0.10)')
    args = parser.parse_args()

    first = read_verdicts(args.first)
    second = read_verdicts(args.second)
    common = sorted(first.keys() & second.keys())
    if not common:
        print('bench-verdicts: no rows with a goal in both runs', file=sys.stderr)
        return 2
    near = differ = 0
    for key in common:
        (r1, goal, v1), (r2, _, v2) = first[key], second[key]
        if near_goal(r1, goal, args.margin) or near_goal(r2, goal, args.margin):
            near += 1
            continue
        if v1 != v2:
            differ += 1
            print(f'{key[0]:<48} {key[1]:<40} {r1:8.2f} {r2:8.2f} goal {goal:.2f}: {v1} / {v2}')
    print(f'{len(common)} rows with a goal, {near} within {args.margin:.0%} of it, {differ} verdicts differ')
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main())
