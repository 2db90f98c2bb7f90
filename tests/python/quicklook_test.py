"""Tests of the readers of the three output files and of the quick-look picture.

    quicklook_test.py readers                     the readers, on small hand-made files
    quicklook_test.py example BINARY EXAMPLES [TEST]   the program on the bundled example, then the
                                                       script (one test of ExampleTest when named)

The example mode exits with 77 (a skip) when no python3 with matplotlib is there.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
sys.path.insert(0, PACKAGE)
from stationspec import files  # noqa: E402

SKIP = 77


def eng_text(nf, nd, frequencies, steps):
    """A model spectrum file in the program's layout; steps are (header line, energy rows)."""
    lines = [f"{nf:3d}{nd:3d}"]
    for k in range(0, max(nf, 1), 10):
        lines.append("".join(f"{f:8.5f}" for f in frequencies[k:k + 10]))
    for header, rows in steps:
        lines.append(header)
        for row in rows:
            for k in range(0, max(nd, 1), 7):
                lines.append("".join(f" {v:10.5f}" for v in row[k:k + 7]))
    return "".join(line + "\r\n" for line in lines)


TABLE_HEAD = "SPECTRAL TABLE\r\n" + "".join(t.rjust(12) for t in files.TABLE_COLUMNS) + "\r\n"


def table_row(stamp, angle, hs, tp, wind):
    return (f"{0:12d}{-1:12d}{999.0:12.4f}{stamp:12d}{angle:12.4f}{hs:12.4f}{tp:12.4f}{3.8572:12.4f}"
            + f"{999.0:12.4f}" * 4 + f"{wind:12.4f}{999.0:12.4f}{20:12d}{0:12d}"
            + f"{999.0:12.4f}" * 2 + f"{20.0:12.4f}\r\n")


SERIES = ("   0 98  1  1  0   1.21  12.8   7.1   91.   7.5  178.\r\n"
          "   0  0  2 29 18   1.23  12.8   7.8 -271. 999.0  153.\r\n")

# Three frequencies by eight directions: each frequency's row takes two lines (seven and one).
FREQUENCIES = [0.04, 0.044, 0.0484]
ENERGY = [[0.0, 0.5, 1.25, 2.0, 0.0, 0.0, 0.0, 0.125],
          [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.5],
          [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]]
ENG = eng_text(3, 8, FREQUENCIES, [
    ("98010100     7.5       168.   0.04400   20.00", ENERGY),
    ("98010106   999.0       153.   0.04000   20.00", [[2 * v for v in row] for row in ENERGY]),
])


class Folder(unittest.TestCase):
    """A scratch folder for each test, removed after it."""
    prefix = "quicklook-"
    examples = ""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix=self.prefix)
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="latin-1", newline="") as handle:
            handle.write(text)
        return path

    def copy_example(self, *also):
        """The bundled example's time-step files and those of its other files named, with out/ for the outputs."""
        for name in os.listdir(self.examples):
            if name.endswith(".spc") or name in also:
                shutil.copy(os.path.join(self.examples, name), self.folder)
        os.mkdir(os.path.join(self.folder, "out"))


class ReadersTest(Folder):
    def test_model_spectrum(self):
        spectrum = files.read_model_spectrum(self.write("run.eng", ENG), century=19)
        self.assertEqual((spectrum.nf, spectrum.nd), (3, 8))
        self.assertEqual(spectrum.frequencies, [0.04, 0.044, 0.0484])
        self.assertEqual(spectrum.directions, [-85.0, -80.0, -75.0, -70.0, -65.0, -60.0, -55.0, -50.0])
        self.assertEqual([s.stamp for s in spectrum.steps], [98010100, 98010106])
        self.assertEqual([s.line for s in spectrum.steps], [3, 10])
        first, second = spectrum.steps
        self.assertEqual((first.wind_speed, first.wind_direction, first.peak_frequency, first.depth),
                         (7.5, 168.0, 0.044, 20.0))
        self.assertEqual(first.energy, ENERGY)
        self.assertEqual(second.energy[1][7], 7.0)
        self.assertEqual(str(second.time), "1998-01-01 06:00:00")
        self.assertIs(spectrum.step(98010106), second)
        self.assertIsNone(spectrum.step(98010112))

    def test_plain_line_ends_and_overflowed_fields(self):
        text = ENG.replace("\r\n", "\n").replace("    1.25000", " **********")
        spectrum = files.read_model_spectrum(self.write("run.eng", text))
        self.assertTrue(math.isnan(spectrum.steps[0].energy[0][2]))
        self.assertEqual(spectrum.steps[0].energy[0][3], 2.0)

    def test_no_step_and_no_frequency(self):
        self.assertEqual(files.read_model_spectrum(self.write("a.eng", eng_text(3, 8, FREQUENCIES, []))).steps, [])
        empty = files.read_model_spectrum(self.write("b.eng", "  0  0\r\n\r\n98010100     7.5       168.   0.00000   20.00\r\n"))
        self.assertEqual((empty.frequencies, len(empty.steps), empty.steps[0].energy), ([], 1, []))

    def test_spectral_table(self):
        table = files.read_spectral_table(self.write(
            "run.txt", TABLE_HEAD + table_row(98010100, 9.1354, 1.2105, 12.8287, 7.49)
            + table_row(98010106, 4.7324, 1.2315, 12.8287, 0.0)))
        self.assertEqual([(r.line, r.stamp) for r in table.rows], [(3, 98010100), (4, 98010106)])
        self.assertEqual(table.rows[0].values["ANGLE(1)"], 9.1354)
        self.assertEqual(table.rows[0].values["NN(1)"], 20)
        self.assertIsInstance(table.rows[0].values["METHOD"], int)
        self.assertEqual(files.largest_hs_stamp(table.rows), 98010106)
        self.assertIsNone(files.largest_hs_stamp([]))

    def test_parameter_series(self):
        first, second = files.read_parameter_series(self.write("run.dat", SERIES), century=19)
        self.assertEqual((first.hs, first.tp, first.tm, first.direction, first.wind_speed, first.wind_direction),
                         (1.21, 12.8, 7.1, 91.0, 7.5, 178.0))
        self.assertTrue(first.has_wind)
        self.assertFalse(second.has_wind)
        self.assertEqual((second.stamp, str(second.time), second.direction), (22918, "2000-02-29 18:00:00", -271.0))

    def test_full_years_from_the_first_steps_century_and_none_without_one(self):
        for stamp, century, year in ((98010100, 19, 1998), (49123123, 19, 1949), (49123123, 20, 2049),
                                     (10100, 20, 2000)):
            with self.subTest(stamp=stamp, century=century):
                self.assertEqual(files.stamp_time(stamp, century).year, year)
        # A series goes forward across 2000, and back again (a hand-made file).
        centuries = files.Centuries(19)
        years = [centuries.time(stamp).year for stamp in (98123118, 99123118, 10100, 1010100, 99010100)]
        self.assertEqual(years, [1998, 1999, 2000, 2001, 1999])
        # No year is guessed: without a century the times are None, the stamps still checked.
        series = files.read_parameter_series(self.write("run.dat", SERIES))
        self.assertEqual([line.time for line in series], [None, None])
        self.assertEqual(files.read_spectral_table(self.write("run.txt", TABLE_HEAD + table_row(
            98010100, 9.1, 1.2, 12.8, 7.5))).rows[0].time, None)
        with self.assertRaises(files.FormatError):
            files.read_parameter_series(self.write("leap.dat", SERIES.replace(" 0  2 29 18", " 1  2 29 18")))

    def test_companion_names(self):
        for eng, txt, dat in (("run1.eng", "run1.txt", "run1.dat"),
                              ("run.old/out.eng", "run.old/out.txt", "run.old/out.dat"),
                              ("../a.b.eng", "../a.txtng", "../a.datng"),
                              ("x.e", "x.txt", "x.dat")):
            with self.subTest(eng=eng):
                self.assertEqual(files.companion_names(eng), (txt, dat))
        with self.assertRaises(ValueError):
            files.companion_names("v1.2/noname")

    def test_compass_directions_and_the_grid_azimuth(self):
        # Column j holds the waves from the azimuth - 5j, wrapped to 0..360.
        self.assertEqual(files.compass_directions(4, 190.0), [185.0, 180.0, 175.0, 170.0])
        self.assertEqual(files.compass_directions(3, 10.0), [5.0, 0.0, 355.0])
        # The series direction is the azimuth - 90 - the table's local angle.
        self.assertAlmostEqual(files.grid_azimuth(91.0, 9.1354), 190.1354)
        self.assertAlmostEqual(files.grid_azimuth(-271.0, 1.0), 180.0)

    def test_station_chosen_by_its_output(self):
        table = self.write("stations.txt", "# ni nj depth boundary azimuth output\n"
                                           "118 11 20 10 190 out/north.eng\n\n"
                                           "120,14, 15.5, 0, 0, out/south.eng  # the other\n")
        os.mkdir(os.path.join(self.folder, "out"))
        south = files.station_of_output(table, os.path.join(self.folder, "out", "south.eng"))
        self.assertEqual((south.line, south.ni, south.nj, south.depth, south.boundary_depth, south.azimuth),
                         (4, 120, 14, 15.5, 0.0, 0.0))
        # From another folder, by the file's own name when one line has it.
        self.assertEqual(files.station_of_output(table, "elsewhere/north.eng").ni, 118)
        with self.assertRaises(LookupError):
            files.station_of_output(table, "out/east.eng")
        bad = self.write("bad.txt", "118 11 20 10 out/a.eng\n")
        with self.assertRaises(files.FormatError) as caught:
            files.read_stations_table(bad)
        self.assertIn("line 1: a station takes 6 values, not 5", str(caught.exception))

    def test_malformed_files_name_file_and_line(self):
        ok_row = table_row(98010100, 9.1354, 1.2105, 12.8287, 7.49)
        cases = (
            (files.read_model_spectrum, " 2x 35\r\n", 1, "the number of frequencies"),
            (files.read_model_spectrum, ENG.replace(" 0.04400", " 0.0x400", 1), 2, '"0.0x400"'),
            (files.read_model_spectrum, ENG[:ENG.rindex("\r\n", 0, len(ENG) - 2) + 2], 16, "the file ends"),
            (files.read_model_spectrum, ENG.replace("98010106", "98013206"), 10, "not a time"),
            (files.read_model_spectrum, ENG.replace("   20.00\r\n", "   20.00  1\r\n", 1), 3, "five values"),
            (files.read_spectral_table, "SPECTRUM TABLE\r\n", 1, "SPECTRAL TABLE"),
            (files.read_spectral_table, TABLE_HEAD + ok_row + ok_row[:100] + "\r\n", 4, "19 values"),
            (files.read_spectral_table, TABLE_HEAD + ok_row.replace("  1.2105", "  1,2105"), 3, "HS(1)"),
            (files.read_parameter_series, SERIES.replace("12.8   7.8", "12.8   x.8"), 2, "Tm"),
            (files.read_parameter_series, SERIES + "   0 98  1  1\r\n", 3, "11 values"),
        )
        for reader, text, line, fragment in cases:
            with self.subTest(reader=reader.__name__, line=line, fragment=fragment):
                path = self.write("bad", text)
                with self.assertRaises(files.FormatError) as caught:
                    reader(path)
                self.assertEqual((caught.exception.path, caught.exception.line), (path, line))
                self.assertIn(f"{path}, line {line}: ", str(caught.exception))
                self.assertIn(fragment, str(caught.exception))


def python_with_matplotlib():
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run([python, "-c", "import matplotlib"],
                                                     capture_output=True).returncode == 0:
            return python
    return None


class ExampleTest(Folder):
    binary = ""
    examples = ""
    python = ""

    def setUp(self):
        super().setUp()
        self.copy_example("answers.txt")
        with open(os.path.join(self.folder, "answers.txt"), "rb") as answers:
            run = subprocess.run([self.binary], stdin=answers, cwd=self.folder, capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.eng = os.path.join(self.folder, "out", "example.eng")

    def look(self, *arguments):
        return subprocess.run([self.python, "-m", "stationspec.quicklook", "--century", "19", *arguments],
                              capture_output=True, text=True, env={**os.environ, "PYTHONPATH": PACKAGE})

    def test_reads_the_run_and_draws_the_largest_hs(self):
        png = os.path.join(self.folder, "look.png")
        run = self.look(self.eng, "-o", png)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, f"{self.eng}: 4 steps, 24 frequencies 0.04000-0.35817 Hz, 35 directions\n"
                                     f"step 98010118 (largest Hs) drawn to {png}\n")
        with open(png, "rb") as picture:
            data = picture.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertGreater(len(data), 30000)

        spectrum = files.read_model_spectrum(self.eng)
        self.assertEqual((spectrum.nf, spectrum.nd, len(spectrum.steps)), (24, 35, 4))
        self.assertEqual(spectrum.frequencies, [round(0.04 * 1.1 ** n, 5) for n in range(24)])
        self.assertEqual([s.stamp for s in spectrum.steps], [98010100, 98010106, 98010112, 98010118])
        self.assertEqual((spectrum.directions[0], spectrum.directions[-1]), (-85.0, 85.0))
        self.assertTrue(all(len(s.energy) == 24 and all(len(r) == 35 for r in s.energy) for s in spectrum.steps))
        txt, dat = files.companion_names(self.eng)
        table, series = files.read_spectral_table(txt), files.read_parameter_series(dat)
        self.assertEqual([r.stamp for r in table.rows], [s.stamp for s in spectrum.steps])
        self.assertEqual([s.stamp for s in series], [s.stamp for s in spectrum.steps])
        self.assertEqual([s.has_wind for s in series], [True, True, True, False])

    def test_a_bin_lands_at_its_compass_bearing(self):
        """A spectrum with energy in one bin only: on the drawn plot, the cell's centre stands
        at the bin's compass bearing from the centre (north up, clockwise), and the cell
        spans the bin's frequency or period."""
        frequencies = [0.05, 0.1, 0.2]
        nd = 35
        # One interpreter draws every case: matplotlib takes a while to start.
        probe = (
            "import math, sys\n"
            f"sys.path.insert(0, {PACKAGE!r})\n"
            "import numpy\n"
            "from stationspec import quicklook, files\n"
            "pyplot = quicklook._import_pyplot()\n"
            "for eng, azimuth, radius in zip(*[iter(sys.argv[1:])] * 3):\n"
            "    spectrum = files.read_model_spectrum(eng, 19)\n"
            "    txt, dat = files.companion_names(eng)\n"
            "    figure, polar = quicklook._draw(pyplot, spectrum, files.read_spectral_table(txt),\n"
            "        files.read_parameter_series(dat, 19), spectrum.steps[0], None, float(azimuth), radius)\n"
            "    figure.canvas.draw()  # the layout in place, as the picture has it\n"
            "    mesh = next(c for c in polar.collections if hasattr(c, 'get_coordinates'))\n"
            "    coordinates = mesh.get_coordinates()\n"
            "    shape = (coordinates.shape[0] - 1, coordinates.shape[1] - 1)\n"
            "    shown = ~numpy.ma.getmaskarray(mesh.get_array()).reshape(shape)\n"
            "    (i, k), = numpy.argwhere(shown)\n"
            "    corners = coordinates[i:i + 2, k:k + 2].reshape(4, 2)\n"
            "    theta, r = corners[:, 0].mean(), corners[:, 1].mean()\n"
            "    x, y = polar.transData.transform((theta, r)) - polar.transData.transform((0.0, 0.0))\n"
            "    print(round(math.degrees(math.atan2(x, y)) % 360.0, 3), corners[:, 1].min(), corners[:, 1].max())\n"
            "    pyplot.close(figure)\n")
        cases = ((4, 1, 190.0, "frequency", 170.0, 0.1),
                 (1, 0, 190.0, "frequency", 185.0, 0.05),
                 (35, 2, 190.0, "period", 15.0, 5.0),
                 (3, 0, 10.0, "frequency", 355.0, 0.05),  # across north
                 (18, 1, 280.0, "period", 190.0, 10.0))
        arguments = []
        for n, (column, row, azimuth, radius, _, _) in enumerate(cases):
            energy = [[0.0] * nd for _ in frequencies]
            energy[row][column - 1] = 2.0
            eng = self.write(f"one{n}.eng", eng_text(3, nd, frequencies, [
                (f"98010100     7.5       168.   {frequencies[row]:7.5f}   20.00", energy)]))
            self.write(f"one{n}.txt", TABLE_HEAD + table_row(98010100, 0.0, 1.0, 10.0, 7.5))
            self.write(f"one{n}.dat", "   0 98  1  1  0   1.00  10.0   7.1   91.   7.5  178.\r\n")
            arguments += [eng, str(azimuth), radius]
        run = subprocess.run([self.python, "-c", probe, *arguments], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        for (column, _, azimuth, radius, bearing, distance), line in zip(cases, run.stdout.splitlines(), strict=True):
            with self.subTest(column=column, azimuth=azimuth, radius=radius):
                got_bearing, inner, outer = (float(v) for v in line.split())
                self.assertAlmostEqual(got_bearing, bearing, delta=0.01)
                self.assertLess(inner, distance)
                self.assertLess(distance, outer)

    def test_title_of_a_station_from_its_table_and_radius_in_period(self):
        run = subprocess.run([self.binary, "--first", "sjcspc199801010000.spc", "--step", "6", "--stations",
                              os.path.join(self.examples, "stations.txt"), "-q"], cwd=self.folder,
                             capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        png = os.path.join(self.folder, "north.png")
        look = self.look(os.path.join(self.folder, "out", "north.eng"), "--stations",
                         os.path.join(self.examples, "stations.txt"), "--radius", "period", "-o", png)
        self.assertEqual(look.returncode, 0, look.stderr)
        self.assertGreater(os.path.getsize(png), 30000)
        unknown = self.look(self.eng, "--stations", os.path.join(self.examples, "answers.txt"))
        self.assertEqual(unknown.returncode, 1)
        self.assertIn("answers.txt", unknown.stderr)

    def test_chosen_step_default_output_and_errors(self):
        run = self.look(self.eng, "--step", "98010106")
        self.assertEqual(run.returncode, 0, run.stderr)
        default_png = os.path.join(self.folder, "out", "example.png")
        self.assertIn(f"step 98010106 (chosen) drawn to {default_png}", run.stdout)
        self.assertTrue(os.path.getsize(default_png) > 30000)

        missing = self.look(self.eng, "--step", "98010107")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("no time step 98010107; its steps run from 98010100 to 98010118", missing.stderr)

        with open(files.companion_names(self.eng)[1], "a", encoding="latin-1", newline="") as series:
            series.write("   0 98  1  2  0   1.2x  12.8   7.8   97.   7.5  153.\r\n")
        malformed = self.look(self.eng)
        self.assertEqual(malformed.returncode, 1)
        self.assertIn("example.dat, line 5: Hs (columns 18-23) should be a number", malformed.stderr)

        absent = self.look(os.path.join(self.folder, "out", "none.eng"))
        self.assertEqual(absent.returncode, 1)
        self.assertIn("cannot read", absent.stderr)
        self.assertIn("none.eng", absent.stderr)


def main(argv):
    if argv[:1] == ["readers"]:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(ReadersTest)
    elif len(argv) in (3, 4) and argv[0] == "example":
        ExampleTest.python = python_with_matplotlib() or ""
        if not ExampleTest.python:
            print("no python3 with matplotlib (Debian's python3-matplotlib): skipped")
            return SKIP
        ExampleTest.binary, ExampleTest.examples = os.path.abspath(argv[1]), os.path.abspath(argv[2])
        if len(argv) == 4:
            suite = unittest.TestSuite([ExampleTest(argv[3])])
        else:
            suite = unittest.defaultTestLoader.loadTestsFromTestCase(ExampleTest)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
