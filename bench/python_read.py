"""quenby.read of one stream, timed in the process (no interpreter start-up): the median and
the best of N runs, for int16 and float32.  Usage: bench_read.py FILE.nwa [RUNS]"""

import statistics
import sys
import time

import quenby

path = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
for dtype in (None, "float32"):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        data, rate = quenby.read(path, dtype=dtype)
        times.append(time.perf_counter() - start)
        del data
    print("quenby.read dtype=%s: median %.1f ms, best %.1f ms (%d runs)" % (
        dtype or "int16", statistics.median(times) * 1000, min(times) * 1000, runs))
