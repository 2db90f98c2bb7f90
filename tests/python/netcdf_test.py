"""Tests of the package's NetCDF reader (stationspec.arrays.read_netcdf): the program's
NetCDF output reads as the three text files of the same run read.

    netcdf_test.py BINARY EXAMPLES

Exits with 77 (a skip) where python3 has no numpy, or neither netCDF4 nor xarray.
"""

import builtins
import math
import os
import subprocess
import sys
import unittest
from unittest import mock

PACKAGE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
sys.path.insert(0, PACKAGE)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
SKIP = 77


def importable(name):
    try:
        __import__(name)
    except ImportError:
        return False
    return True


from quicklook_test import Folder  # noqa: E402

if importable("numpy"):
    import numpy as np

    from stationspec import arrays


class NetcdfTest(Folder):
    binary = ""
    prefix = "netcdf-"

    def run_example(self, *extra):
        """The bundled example's three stations with their NetCDF outputs and a report."""
        self.copy_example("stations.txt")
        run = subprocess.run([self.binary, "--first", "sjcspc199801010000.spc", "--step", "6", "--stations",
                              "stations.txt", "--report", "run.json", "--netcdf", "-q", *extra], cwd=self.folder,
                             capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return os.path.join(self.folder, "out"), os.path.join(self.folder, "run.json")

    def assert_same_run(self, text, nc):
        self.assertEqual(nc["time"].dtype, np.dtype("datetime64[h]"))
        self.assertTrue(np.array_equal(nc["time"], text["time"]), (nc["time"], text["time"]))
        # freq is single precision in the file.
        self.assertTrue(np.allclose(nc["freq"], text["freq"], rtol=1e-7, atol=0), (nc["freq"], text["freq"]))
        for name in ("dir", "stamp"):
            self.assertTrue(np.array_equal(nc[name], text[name]), (name, nc[name], text[name]))
        self.assertEqual(nc["azimuth"], text["azimuth"])
        # The NetCDF file holds the matrix as single precision floats, the text file the
        # same matrix printed to five decimals.
        printed = 0.5e-5 * math.pi / 180.0
        self.assertEqual(nc["efth"].shape, text["efth"].shape)
        self.assertTrue(np.allclose(nc["efth"], text["efth"], rtol=1e-6, atol=printed * 1.01),
                        np.abs(nc["efth"] - text["efth"]).max())
        # The series prints Hs to two decimals, Tp, Tm and the wind speed to one, the
        # directions to whole degrees.
        for name, within in (("hs", 0.005), ("tp", 0.05), ("tm01", 0.05), ("dm", 0.5), ("wdir", 0.5), ("wspd", 0.05)):
            self.assertTrue(np.allclose(nc[name], text[name], rtol=0, atol=within * 1.001), (name, nc[name], text[name]))

    def test_each_station_reads_as_its_three_text_files(self):
        out, report = self.run_example()
        for station in ("example", "north", "south"):
            with self.subTest(station=station):
                text = arrays.read_run(os.path.join(out, station + ".eng"), report=report, as_xarray=False)
                nc = arrays.read_netcdf(os.path.join(out, station + ".nc"), as_xarray=False)
                self.assert_same_run(text, nc)
                self.assertEqual([str(t) for t in nc["time"]], [f"1998-01-01T{h:02d}" for h in (0, 6, 12, 18)])
                # The station's depths as the run took them from the table (a boundary depth of 0
                # is the station's own); the text files hold the record's depth instead.
                self.assertEqual((float(nc["depth"]), nc["boundary_depth"]), {"example": (20.0, 10.0), "north": (
                    15.0, 10.0), "south": (12.0, 12.0)}[station])
                self.assertNotIn("lon", nc, "a text hindcast gives no position")
        # read_run takes the NetCDF output by its name; its dates and azimuth are the file's own.
        by_name = arrays.read_run(os.path.join(out, "example.nc"), as_xarray=False)
        self.assertEqual(by_name["azimuth"], 190.0)
        with self.assertRaisesRegex(ValueError, r"example\.nc holds its full dates"):
            arrays.read_run(os.path.join(out, "example.nc"), century=19)

    def test_the_century_of_the_run_is_in_the_file(self):
        # --century 20 dates the same records 2098: the file's CF times say so without any argument.
        out, _ = self.run_example("--century", "20")
        nc = arrays.read_netcdf(os.path.join(out, "example.nc"), as_xarray=False)
        self.assertEqual(str(nc["time"][0]), "2098-01-01T00")
        text = arrays.read_run(os.path.join(out, "example.eng"), century=20, azimuth=190.0, as_xarray=False)
        self.assert_same_run(text, nc)

    def test_faults_are_named(self):
        out, _ = self.run_example()
        # A file that is no NetCDF file at all is refused by the library, naming it.
        with self.assertRaisesRegex(OSError, r"run\.json"):
            arrays.read_netcdf(os.path.join(self.folder, "run.json"), as_xarray=False)
        real_import = builtins.__import__

        def without_readers(name, *args, **kwargs):
            if name in ("netCDF4", "xarray"):
                raise ImportError(name)
            return real_import(name, *args, **kwargs)

        with mock.patch("builtins.__import__", without_readers):
            with self.assertRaisesRegex(ImportError, r"netCDF4 .*python3-netcdf4.* or xarray"):
                arrays.read_netcdf(os.path.join(out, "example.nc"), as_xarray=False)

    def test_a_dataset_where_xarray_is_installed(self):
        if not importable("xarray"):
            self.skipTest("xarray is not installed")
        out, report = self.run_example()
        dataset = arrays.read_netcdf(os.path.join(out, "example.nc"))
        self.assertEqual(dataset["efth"].dims, ("time", "freq", "dir"))
        self.assertEqual(dataset["dir"].attrs["standard_name"], "sea_surface_wave_from_direction")
        self.assertEqual(dataset.attrs["azimuth"], 190.0)


def main(argv):
    if not importable("numpy"):
        print("numpy is not installed (Debian's python3-numpy): skipped")
        return SKIP
    if not importable("netCDF4") and not importable("xarray"):
        print("neither netCDF4 (Debian's python3-netcdf4) nor xarray is installed: skipped")
        return SKIP
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    NetcdfTest.binary, NetcdfTest.examples = os.path.abspath(argv[0]), os.path.abspath(argv[1])
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(NetcdfTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
