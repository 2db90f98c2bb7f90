#!/usr/bin/env python3
"""Draws one picture of a stationspec run: its wave parameters over time and the
directional spectrum of one time step.

    python3 tools/quicklook.py examples/out/example.eng -o docs/quicklook.png

Given the model spectrum file, the spectral table and the series are found as the program
names them ("txt" and "dat" in place of the three characters after the first "." of the
file name). Needs matplotlib (Debian's python3-matplotlib).
"""

from __future__ import annotations

import argparse
import math
import os
import sys
from typing import List, Optional, Sequence

# The readers lie beside the script in the source tree, and in share/stationspec/python
# where the script is installed in bin/.
_HERE = os.path.dirname(os.path.realpath(__file__))
for _folder in (os.path.join(_HERE, "..", "share", "stationspec", "python"), _HERE):
    if os.path.isfile(os.path.join(_folder, "stationspec_files.py")):
        sys.path.insert(0, os.path.normpath(_folder))
        break
import stationspec_files as files  # noqa: E402

_PROGRAM = "quicklook"
_SYSTEM_PYTHON = "/usr/bin/python3"


def _import_pyplot():
    """pyplot on the Agg backend, or None when matplotlib is missing."""
    try:
        import matplotlib
    except ImportError:
        return None
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot
    return pyplot


def _run_under_system_python(argv: Sequence[str]) -> None:
    """Debian's matplotlib serves the system's interpreter; a python3 of its own earlier on
    PATH does not see it, so the script starts again under the system's."""
    if (os.path.exists(_SYSTEM_PYTHON)
            and os.path.realpath(sys.executable) != os.path.realpath(_SYSTEM_PYTHON)):
        os.execv(_SYSTEM_PYTHON, [_SYSTEM_PYTHON, os.path.abspath(__file__), *argv])


def _parse_stamp(text: str) -> int:
    if len(text) != 8 or not text.isdigit():
        raise argparse.ArgumentTypeError(f'"{text}" is not a time stamp yymmddhh (eight digits)')
    return int(text)


def _arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="quicklook.py",
        description="Draw one PNG of a stationspec run: Hs, Tp and Tm over time; the mean wave "
                    "direction and the wind direction over time; and the directional spectrum "
                    "of one time step as a polar plot in the model grid's frame.",
        epilog="The spectral table (*.txt) and the wave parameter series (*.dat) are found beside "
               "the model spectrum file, named as the program names them. Two-digit years below "
               "50 are taken as 20yy, the others as 19yy.")
    parser.add_argument("eng", metavar="FILE.eng", help="the model spectrum file of the run")
    parser.add_argument("--step", metavar="yymmddhh", type=_parse_stamp,
                        help="the time step whose spectrum is drawn (default: the one with the largest Hs)")
    parser.add_argument("-o", "--output", metavar="FILE.png",
                        help="the picture to write (default: the model spectrum file's name "
                             "up to its first \".\", then .png)")
    return parser.parse_args(argv)


def _stamp_text(stamp: int) -> str:
    return f"{stamp:08d}"


def _nan_where_no_wind(series: Sequence[files.SeriesLine]) -> List[float]:
    return [line.wind_direction if line.has_wind else math.nan for line in series]


def _draw(pyplot, spectrum: files.ModelSpectrum, table: files.SpectralTable,
          series: Sequence[files.SeriesLine], step: files.SpectrumStep, output: str) -> None:
    import matplotlib.dates as mdates
    from matplotlib.ticker import FuncFormatter, MaxNLocator
    import numpy

    figure = pyplot.figure(figsize=(15, 7.5), layout="constrained")
    grid = figure.add_gridspec(2, 2, width_ratios=(1, 1.15))
    heights = figure.add_subplot(grid[0, 0])
    directions = figure.add_subplot(grid[1, 0], sharex=heights)
    polar = figure.add_subplot(grid[:, 1], projection="polar")
    figure.suptitle(f"{os.path.basename(spectrum.path)}: {len(spectrum.steps)} time steps, "
                    f"{spectrum.nf} frequencies by {spectrum.nd} directions", fontsize=13)

    times = [line.time for line in series]
    hs_line, = heights.plot(times, [line.hs for line in series], "o-", color="tab:blue", label="Hs")
    heights.set_ylabel("significant wave height Hs (m)")
    heights.set_ylim(0, 1.15 * max((line.hs for line in series), default=1.0) or 1.0)
    periods = heights.twinx()
    tp_line, = periods.plot(times, [line.tp for line in series], "s--", color="tab:red", label="Tp")
    tm_line, = periods.plot(times, [line.tm for line in series], "^:", color="tab:orange", label="Tm")
    periods.set_ylabel("period (s)")
    # Room above the periods keeps their lines apart from Hs.
    periods.set_ylim(0, 1.5 * max((line.tp for line in series), default=1.0) or 1.0)
    heights.set_title("Wave height and periods")
    heights.legend(handles=[hs_line, tp_line, tm_line], loc="lower left", ncols=3)
    heights.grid(True, alpha=0.3)

    directions.plot(times, [line.direction for line in series], "o-", color="tab:blue",
                    label="mean wave direction")
    directions.plot(times, _nan_where_no_wind(series), "x--", color="tab:green",
                    label="wind direction (gaps: no wind)")
    directions.set_ylabel("direction (degrees)")
    directions.set_title("Directions")
    directions.legend(loc="best")
    directions.grid(True, alpha=0.3)
    locator = mdates.AutoDateLocator(minticks=3, maxticks=8)
    directions.xaxis.set_major_locator(locator)
    directions.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
    pyplot.setp(heights.get_xticklabels(), visible=False)
    heights.xaxis.get_offset_text().set_visible(False)
    for axes in (heights, directions):
        axes.axvline(step.time, color="grey", linewidth=1, linestyle="-", alpha=0.6)
    heights.annotate(f"spectrum drawn: {_stamp_text(step.stamp)}", xy=(step.time, 1), xycoords=("data", "axes fraction"),
                     xytext=(-6, -12), textcoords="offset points", ha="right", fontsize=8, color="grey")

    # The direction columns are 5-degree bins centred on 5j - 90 degrees of the local half
    # plane; the frequency edges lie halfway between the frequencies.
    centres = numpy.radians(numpy.array(spectrum.directions))
    direction_edges = numpy.concatenate([centres - math.radians(2.5), centres[-1:] + math.radians(2.5)])
    frequencies = numpy.array(spectrum.frequencies)
    if len(frequencies) > 1:
        middles = (frequencies[1:] + frequencies[:-1]) / 2
        frequency_edges = numpy.concatenate([[frequencies[0] - (middles[0] - frequencies[0])], middles,
                                             [frequencies[-1] + (frequencies[-1] - middles[-1])]])
    else:
        frequency_edges = numpy.array([frequencies[0] * 0.95, frequencies[0] * 1.05])
    # Cells without energy are left blank, so that the spread shows against the paper.
    energy = numpy.ma.masked_equal(numpy.array(step.energy, dtype=float), 0.0)
    polar.grid(False)
    mesh = polar.pcolormesh(direction_edges, frequency_edges, energy, cmap="magma_r", shading="flat")
    polar.grid(True, color="grey", alpha=0.35)
    polar.set_theta_zero_location("N")
    polar.set_theta_direction(1)  # the columns' angles grow counter-clockwise
    polar.set_thetamin(-90)
    polar.set_thetamax(90)
    polar.set_rlim(0, frequency_edges[-1])
    polar.set_rlabel_position(-88)
    polar.yaxis.set_major_locator(MaxNLocator(4))
    polar.yaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:g} Hz"))
    polar.tick_params(axis="y", labelsize=8)
    colorbar = figure.colorbar(mesh, ax=polar, orientation="horizontal", shrink=0.8, pad=0.02)
    colorbar.set_label("energy density (m²/Hz per radian)")

    row = next((r for r in table.rows if r.stamp == step.stamp), None)
    line = next((s for s in series if s.stamp == step.stamp), None)
    summary = f"Hs {float(row.values['HS(1)']):.2f} m, Tp {float(row.values['TP(1)']):.1f} s" if row else ""
    polar.set_title(f"Directional spectrum at {_stamp_text(step.stamp)} ({step.time:%Y-%m-%d %H:%M})"
                    + (f"\n{summary}" if summary else ""), pad=12)
    frame = ("Model grid's frame: 0° is the centre line of the half plane,\n"
             "angles 5j − 90° of direction column j, counter-clockwise;\n"
             "compass direction = grid azimuth − 90° − angle")
    if row and line:
        # The series direction is the azimuth - 90 - the table's local angle, so their sum
        # is the compass direction of the centre line (to the series' whole degrees).
        centre = line.direction + float(row.values["ANGLE(1)"])
        frame += f" (here 0° ≈ {centre % 360:.0f}°)"
    polar.text(0.5, -0.02, frame, transform=polar.transAxes, ha="center", va="top", fontsize=9)

    figure.savefig(output, dpi=100)
    pyplot.close(figure)


def _choose_step(spectrum: files.ModelSpectrum, table: files.SpectralTable,
                 wanted: Optional[int]) -> files.SpectrumStep:
    if not spectrum.steps:
        raise LookupError(f"{spectrum.path} holds no time step")
    if wanted is None:
        stamp = files.largest_hs_stamp(table.rows)
        step = spectrum.step(stamp) if stamp is not None else None
        return step if step is not None else spectrum.steps[0]
    step = spectrum.step(wanted)
    if step is None:
        raise LookupError(f"{spectrum.path} has no time step {_stamp_text(wanted)}; its steps run from "
                          f"{_stamp_text(spectrum.steps[0].stamp)} to {_stamp_text(spectrum.steps[-1].stamp)}")
    return step


def main(argv: Sequence[str]) -> int:
    arguments = _arguments(argv)
    pyplot = _import_pyplot()
    if pyplot is None:
        _run_under_system_python(argv)
        print(f"{_PROGRAM}: matplotlib is missing; install Debian's python3-matplotlib", file=sys.stderr)
        return 1
    try:
        txt_path, dat_path = files.companion_names(arguments.eng)
        spectrum = files.read_model_spectrum(arguments.eng)
        table = files.read_spectral_table(txt_path)
        series = files.read_parameter_series(dat_path)
        step = _choose_step(spectrum, table, arguments.step)
    except files.FormatError as error:
        print(f"{_PROGRAM}: malformed file {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{_PROGRAM}: cannot read {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    except (LookupError, ValueError) as error:
        print(f"{_PROGRAM}: {error}", file=sys.stderr)
        return 1
    counts = {len(spectrum.steps), len(table.rows), len(series)}
    if len(counts) > 1:
        print(f"{_PROGRAM}: warning: the files disagree: {len(spectrum.steps)} steps in {spectrum.path}, "
              f"{len(table.rows)} rows in {txt_path}, {len(series)} lines in {dat_path}", file=sys.stderr)

    output = arguments.output or files.same_folder_name(arguments.eng, ".png")
    try:
        _draw(pyplot, spectrum, table, series, step, output)
    except OSError as error:
        print(f"{_PROGRAM}: cannot write {output}: {error.strerror}", file=sys.stderr)
        return 1
    frequencies = spectrum.frequencies
    span = f" {frequencies[0]:.5f}-{frequencies[-1]:.5f} Hz" if frequencies else ""
    print(f"{spectrum.path}: {len(spectrum.steps)} steps, {spectrum.nf} frequencies{span}, "
          f"{spectrum.nd} directions")
    how = "chosen" if arguments.step is not None else "largest Hs"
    print(f"step {_stamp_text(step.stamp)} ({how}) drawn to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
