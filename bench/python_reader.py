"""The Python readers of a model spectrum file, timed: the line-by-line reader
(stationspec.files) on the first PLAIN_STEPS steps, the array reader (stationspec.arrays)
on the whole file, each in steps per second, and the check that both read the same
numbers.
    python_reader.py PYTHON_DIR FILE.eng PLAIN_STEPS"""

import os
import sys
import time

sys.path.insert(0, sys.argv[1])
import numpy as np  # noqa: E402

from stationspec import arrays, files  # noqa: E402

path, plain_steps = sys.argv[2], int(sys.argv[3])
with open(path, "rb") as handle:
    head = handle.read(200)
lines_per_step = 1 + int(head[0:3]) * -(-int(head[3:6]) // 7)
frequency_lines = -(-int(head[0:3]) // 10)
prefix = path + ".head"
with open(path, "rb") as source, open(prefix, "wb") as target:
    for _ in range(1 + frequency_lines + plain_steps * lines_per_step):
        target.write(source.readline())

start = time.perf_counter()
plain = files.read_model_spectrum(prefix, century=19)
plain_seconds = time.perf_counter() - start
start = time.perf_counter()
whole = arrays.read_model_spectrum_arrays(path, century=19)
array_seconds = time.perf_counter() - start
os.remove(prefix)

same = np.array_equal(whole["energy"][:plain_steps], np.array([s.energy for s in plain.steps]))
steps = whole["energy"].shape[0]
plain_rate = len(plain.steps) / plain_seconds
array_rate = steps / array_seconds
print(f"line-by-line reader (baseline): {len(plain.steps)} steps in {plain_seconds:.2f} s, {plain_rate:,.0f} steps/s")
print(f"array reader:                   {steps} steps in {array_seconds:.2f} s, {array_rate:,.0f} steps/s "
      f"({os.path.getsize(path) / array_seconds / 1e6:.0f} MB/s)")
print(f"array reader / baseline: {array_rate / plain_rate:.1f}x; the same energies: {'yes' if same else 'NO'}")
sys.exit(0 if same else 1)
