"""Tests of the package's array readers (stationspec.arrays) against the line-by-line
readers and the program's own run.

    arrays_test.py BINARY EXAMPLES

Exits with 77 (a skip) where no python3 has numpy.
"""

import json
import math
import os
import subprocess
import sys
import unittest

PACKAGE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
sys.path.insert(0, PACKAGE)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
SKIP = 77

try:
    import numpy as np
except ImportError:
    np = None

from quicklook_test import Folder  # noqa: E402

if np is not None:
    from stationspec import arrays, files  # noqa: E402
    from quicklook_test import ENG, SERIES, eng_text  # noqa: E402


class ArraysTest(Folder):
    binary = ""
    prefix = "arrays-"

    def example_run(self):
        self.copy_example("stations.txt")
        run = subprocess.run([self.binary, "--first", "sjcspc199801010000.spc", "--step", "6", "--stations",
                              "stations.txt", "--report", "run.json", "-q"], cwd=self.folder, capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return os.path.join(self.folder, "out", "example.eng"), os.path.join(self.folder, "run.json")

    def test_a_run_reads_as_the_line_by_line_readers_read_it(self):
        eng, report = self.example_run()
        run = arrays.read_run(eng, report=report, as_xarray=False)
        spectrum = files.read_model_spectrum(eng, century=19)
        series = files.read_parameter_series(files.companion_names(eng)[1], century=19)
        energy = np.array([step.energy for step in spectrum.steps])
        self.assertTrue(np.array_equal(run["efth"], energy * (math.pi / 180.0)))
        self.assertEqual([str(t) for t in run["time"]], [f"1998-01-01T{h:02d}" for h in (0, 6, 12, 18)])
        self.assertEqual(run["freq"].tolist(), spectrum.frequencies)
        # The report's azimuth, 190: column j holds the waves from 190 - 5j.
        self.assertEqual(run["azimuth"], 190.0)
        self.assertEqual(run["dir"].tolist(), files.compass_directions(35, 190.0))
        self.assertEqual(run["hs"].tolist(), [line.hs for line in series])
        self.assertEqual(run["dm"].tolist(), [line.direction % 360.0 for line in series])
        self.assertEqual(run["wspd"].tolist(), [line.wind_speed for line in series])
        self.assertEqual(run["depth"].tolist(), [step.depth for step in spectrum.steps])
        # Hs from the spectrum per degree, as the series has it to its two decimals.
        df = np.gradient(run["freq"])
        hs = 4.0 * np.sqrt((run["efth"].sum(axis=2) * 5.0 * df).sum(axis=1))
        self.assertTrue(np.allclose(hs, run["hs"], atol=0.02), (hs, run["hs"]))

    def test_years_and_directions_from_the_arguments_over_the_report(self):
        eng, report = self.example_run()
        given = arrays.read_run(eng, century=20, azimuth=100.0, report=report, as_xarray=False)
        self.assertEqual(str(given["time"][0]), "2098-01-01T00")
        self.assertEqual(given["dir"][:2].tolist(), [95.0, 90.0])
        bare = arrays.read_run(eng, as_xarray=False)
        self.assertTrue(np.isnat(bare["time"]).all(), "no year is guessed")
        self.assertEqual(bare["dir"].tolist(), list(range(1, 36)))
        self.assertEqual(arrays.full_years(np.array([98, 99, 0, 1]), 19).tolist(), [1998, 1999, 2000, 2001])
        with open(report, encoding="utf-8") as handle:
            reported = json.load(handle)
        self.assertEqual([s["half_plane_azimuth"] for s in reported["stations"]], [190, 190, 180])

    def test_files_of_other_shapes_read_as_the_line_by_line_reader_reads_them(self):
        # Eight directions (a short last line), an overflowed field, a blank among the
        # decimals, plain line ends, and a second step's leap day across 2000.
        cases = {
            "eight.eng": ENG,
            "overflow.eng": ENG.replace("    1.25000", " **********"),
            "plain.eng": ENG.replace("\r\n", "\n"),
            "wide.eng": eng_text(3, 14, [0.04, 0.044, 0.0484], [
                ("98010100     7.5       168.   0.04400   20.00", [[0.5 * k for k in range(14)]] * 3),
                ("00022918   999.0       153.   0.04000   20.00", [[9999.99999, 1234.5, 0.00001] + [10.0] * 11] * 3)]),
        }
        for name, text in cases.items():
            with self.subTest(name=name):
                path = self.write(name, text)
                fast = arrays.read_model_spectrum_arrays(path, century=19)
                plain = files.read_model_spectrum(path, century=19)
                self.assertTrue(np.array_equal(fast["energy"], np.array([s.energy for s in plain.steps]),
                                               equal_nan=True))
                self.assertEqual(fast["stamp"].tolist(), [s.stamp for s in plain.steps])
                self.assertEqual(fast["time"].astype(object).tolist(), [s.time for s in plain.steps])
                self.assertEqual(fast["wspd"].tolist(), [s.wind_speed for s in plain.steps])
        broken = self.write("broken.eng", ENG.replace("    0.50000", "    0.5 000"))
        with self.assertRaises(files.FormatError) as caught:
            arrays.read_model_spectrum_arrays(broken, century=19)
        self.assertIn("broken.eng, line 4", str(caught.exception))
        series = arrays.read_series_arrays(self.write("run.dat", SERIES), century=19)
        self.assertEqual([str(t) for t in series["time"]], ["1998-01-01T00", "2000-02-29T18"])
        self.assertEqual(series["dir"].tolist(), [91.0, -271.0])

    def test_a_dataset_where_xarray_is_installed(self):
        try:
            import xarray  # noqa: F401
        except ImportError:
            self.skipTest("xarray is not installed")
        eng, report = self.example_run()
        dataset = arrays.read_run(eng, report=report)
        self.assertEqual(dataset["efth"].dims, ("time", "freq", "dir"))
        self.assertEqual(dataset["dir"].attrs["standard_name"], "sea_surface_wave_from_direction")


def main(argv):
    if np is None:
        print("numpy is not installed (Debian's python3-numpy): skipped")
        return SKIP
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ArraysTest.binary, ArraysTest.examples = os.path.abspath(argv[0]), os.path.abspath(argv[1])
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ArraysTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
