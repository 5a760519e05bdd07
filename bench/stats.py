#!/usr/bin/env python3
"""Prints 'median X (range A to B) UNIT' for numbers on standard input,
after subtracting an optional offset: stats.py UNIT [OFFSET]."""
import statistics
import sys

unit = sys.argv[1]
offset = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
values = [float(v) - offset for v in sys.stdin.read().split()]
if not values:
    print("no samples")
else:
    print(f"median {statistics.median(values):.2f} (range {min(values):.2f} to {max(values):.2f}) {unit}, {len(values)} runs")
