"""Draws one picture of a stationspec run: its wave parameters over time and the
directional spectrum of one time step as a chart shows directions: north up, bearings
clockwise, each cell at the compass direction its waves come from, the model grid's
half plane shaded and its azimuth marked; energy on a logarithmic scale.

    stationspec-quicklook examples/out/example.eng --stations examples/stations.txt --century 19 -o docs/quicklook.png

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

from . import files

_PROGRAM = "stationspec-quicklook"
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
        # The package itself is found where this one was imported from.
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        path = os.pathsep.join(p for p in (here, os.environ.get("PYTHONPATH", "")) if p)
        os.execve(_SYSTEM_PYTHON, [_SYSTEM_PYTHON, "-m", "stationspec.quicklook", *argv],
                  {**os.environ, "PYTHONPATH": path})


def _parse_stamp(text: str) -> int:
    if len(text) != 8 or not text.isdigit():
        raise argparse.ArgumentTypeError(f'"{text}" is not a time stamp yymmddhh (eight digits)')
    return int(text)


def _arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog=_PROGRAM,
        description="Draw one PNG of a stationspec run: Hs, Tp and Tm over time; the mean wave "
                    "direction and the wind direction over time; and the directional spectrum "
                    "of one time step as a compass rose: north up, bearings clockwise, each cell "
                    "at the direction its waves come from.",
        epilog="The spectral table (*.txt) and the wave parameter series (*.dat) are found beside "
               "the model spectrum file, named as the program names them. The full years come from "
               "--century or the run report's dates (--report); there is no default. The grid azimuth "
               "is the report's, else the stations table's when it gives one, else told from the "
               "files (to within a degree).")
    parser.add_argument("eng", metavar="FILE.eng", help="the model spectrum file of the run")
    parser.add_argument("--step", metavar="yymmddhh", type=_parse_stamp,
                        help="the time step whose spectrum is drawn (default: the one with the largest Hs)")
    parser.add_argument("--radius", choices=("frequency", "period"), default="frequency",
                        help="what the distance from the centre shows (default: frequency)")
    parser.add_argument("--stations", metavar="TABLE",
                        help="the stations table of a many-station run: the line whose output is "
                             "FILE.eng gives the station, its depths and the azimuth for the title")
    parser.add_argument("--century", type=int, metavar="CC",
                        help="the century of the first step's two-digit year (19: 98 is 1998)")
    parser.add_argument("--report", metavar="RUN.json",
                        help="the run's report (--report), whose ISO dates give the full years "
                             "and whose azimuth the compass directions")
    parser.add_argument("-o", "--output", metavar="FILE.png",
                        help="the picture to write (default: the model spectrum file's name "
                             "up to its first \".\", then .png)")
    return parser.parse_args(argv)


def _stamp_text(stamp: int) -> str:
    return f"{stamp:08d}"


def _nan_where_no_wind(series: Sequence[files.SeriesLine]) -> List[float]:
    return [line.wind_direction % 360.0 if line.has_wind else math.nan for line in series]


def _edges(centres: Sequence[float]) -> List[float]:
    """Cell edges halfway between increasing centres, the outer ones as far out again."""
    if len(centres) == 1:
        return [centres[0] * 0.95, centres[0] * 1.05]
    middles = [(a + b) / 2 for a, b in zip(centres, centres[1:])]
    return [centres[0] - (middles[0] - centres[0]), *middles, centres[-1] + (centres[-1] - middles[-1])]


def polar_cells(step: files.SpectrumStep, frequencies: Sequence[float], azimuth: float, radius: str):
    """The spectrum as cells of a compass rose: bearing edges (degrees, increasing, not
    wrapped, so that the cells stay in order across north), radius edges (increasing) and
    the energy, rows by radius and columns by bearing.

    Column j holds the waves from azimuth - 5j, so the columns are taken in reverse to
    have their bearings increase; periods fall as frequencies rise, so for a radius in
    period the rows are taken in reverse as well.
    """
    nd = len(step.energy[0]) if step.energy else 0
    bearings = [azimuth - 5.0 * j for j in range(nd, 0, -1)]
    bearing_edges = [b - 2.5 for b in bearings] + [bearings[-1] + 2.5] if bearings else []
    rows = [list(reversed(row)) for row in step.energy]
    if radius == "period":
        radii = [1.0 / f for f in reversed(frequencies)]
        rows.reverse()
    else:
        radii = list(frequencies)
    return bearing_edges, _edges(radii), rows


def _title(station: Optional[files.StationLine], step: files.SpectrumStep, depth: Optional[float],
           azimuth: float) -> str:
    parts = []
    if station is not None:
        parts.append(f"station {station.ni},{station.nj}")
    if depth is not None:
        parts.append(f"depth {depth:g} m")
    if station is not None:
        parts.append(f"boundary depth {station.boundary_depth:g} m" if station.boundary_depth > 0
                     else "no depth transform")
    parts.append(f"grid azimuth {azimuth:.0f}°")
    parts.append(f"{_stamp_text(step.stamp)} ({step.time:%Y-%m-%d %H:%M})")
    return ", ".join(parts)


def _draw(pyplot, spectrum: files.ModelSpectrum, table: files.SpectralTable,
          series: Sequence[files.SeriesLine], step: files.SpectrumStep, output: Optional[str],
          azimuth: float, radius: str = "frequency", station: Optional[files.StationLine] = None):
    """Draws the picture, writes it to output when one is given, and gives the figure and
    the polar axes."""
    import matplotlib.dates as mdates
    from matplotlib.colors import LogNorm
    from matplotlib.ticker import FuncFormatter, MaxNLocator
    import numpy

    row = next((r for r in table.rows if r.stamp == step.stamp), None)
    depth = float(row.values["DEPTH"]) if row else (station.depth if station else None)

    figure = pyplot.figure(figsize=(15, 7.5), layout="constrained")
    grid = figure.add_gridspec(2, 2, width_ratios=(1, 1.15))
    heights = figure.add_subplot(grid[0, 0])
    directions = figure.add_subplot(grid[1, 0], sharex=heights)
    polar = figure.add_subplot(grid[:, 1], projection="polar")
    figure.suptitle(f"{os.path.basename(spectrum.path)}: {_title(station, step, depth, azimuth)}", fontsize=13)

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

    directions.plot(times, [line.direction % 360.0 for line in series], "o-", color="tab:blue",
                    label="mean wave direction (from)")
    directions.plot(times, _nan_where_no_wind(series), "x--", color="tab:green",
                    label="wind direction (gaps: no wind)")
    directions.set_ylabel("compass direction (degrees)")
    directions.set_ylim(0, 360)
    directions.set_yticks(range(0, 361, 90))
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

    # As charts are: north up, bearings clockwise, each cell where its waves come from.
    polar.set_theta_zero_location("N")
    polar.set_theta_direction(-1)
    bearing_edges, radius_edges, rows = polar_cells(step, spectrum.frequencies, azimuth, radius)
    energy = numpy.ma.masked_invalid(numpy.array(rows, dtype=float)) if rows else numpy.ma.zeros((0, 0))
    peak = float(energy.max()) if energy.count() else 0.0
    polar.grid(False)
    if peak > 0.0:
        # Four decades below the peak: a wind sea beside a swell stays in sight.
        floor = peak * 1e-4
        shown = numpy.ma.masked_less(energy, floor)
        mesh = polar.pcolormesh(numpy.radians(bearing_edges), radius_edges, shown, cmap="magma_r",
                                norm=LogNorm(vmin=floor, vmax=peak), shading="flat")
        colorbar = figure.colorbar(mesh, ax=polar, orientation="horizontal", shrink=0.8, pad=0.06)
        colorbar.set_label("energy density (m²/Hz per radian), logarithmic")
    outer = radius_edges[-1] if radius_edges else 1.0
    # The half plane the grid takes its waves from, its edge and the grid azimuth.
    half = numpy.radians(numpy.linspace(azimuth - 180.0, azimuth, 73))
    polar.fill_between(half, 0, outer, color="tab:blue", alpha=0.06, zorder=0)
    edge = math.radians(azimuth)
    polar.plot([edge, 0, edge + math.pi], [outer, 0, outer], color="tab:blue", linewidth=1.2)
    polar.text(edge + math.radians(3), outer * 0.93, f"grid azimuth {azimuth:.0f}°", color="tab:blue",
               ha="center", va="center", fontsize=9)
    centre = math.radians(azimuth - 90.0)
    polar.plot([centre, centre], [0, outer], color="tab:blue", linewidth=0.8, linestyle="--")
    polar.grid(True, color="grey", alpha=0.35)
    polar.set_rlim(0, outer)
    polar.set_thetagrids(range(0, 360, 45), ["N", "NE", "E", "SE", "S", "SW", "W", "NW"])
    # The radius labels across the half plane from the waves.
    polar.set_rlabel_position((azimuth + 90.0) % 360.0)
    polar.yaxis.set_major_locator(MaxNLocator(4))
    unit = "s" if radius == "period" else "Hz"
    polar.yaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:g} {unit}"))
    polar.tick_params(axis="y", labelsize=8)

    summary = f"Hs {float(row.values['HS(1)']):.2f} m, Tp {float(row.values['TP(1)']):.1f} s" if row else ""
    polar.set_title("Directional spectrum, by the direction the waves come from"
                    + (f"\n{summary}" if summary else ""), pad=24)
    polar.text(0.5, -0.07, f"shaded: the grid's half plane, {(azimuth - 180) % 360:.0f}° to {azimuth % 360:.0f}° "
                           f"clockwise; dashed: its centre line, {(azimuth - 90) % 360:.0f}°",
               transform=polar.transAxes, ha="center", va="top", fontsize=9)

    if output:
        figure.savefig(output, dpi=100)
    return figure, polar


def _azimuth(table: files.SpectralTable, series: Sequence[files.SeriesLine],
             station: Optional[files.StationLine]) -> float:
    """The grid azimuth: the table's when it gives one, else from the files' first step."""
    if station is not None and station.azimuth != 0.0:
        return station.azimuth % 360.0
    for line in series:
        row = next((r for r in table.rows if r.stamp == line.stamp), None)
        if row is not None and not math.isnan(line.direction) and not math.isnan(float(row.values["ANGLE(1)"])):
            return round(files.grid_azimuth(line.direction, float(row.values["ANGLE(1)"])))
    raise LookupError("the grid azimuth cannot be told from the files (no step has a direction)")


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
        century, reported_azimuth = arguments.century, None
        if arguments.report:
            reported = files.report_station(arguments.report, arguments.eng)
            if century is None:
                century = files.report_century(reported)
            reported_azimuth = reported.get("half_plane_azimuth")
        if century is None:
            raise LookupError("the files' years have two digits: give --century (19 for 1998) or "
                              "--report with the run's report")
        txt_path, dat_path = files.companion_names(arguments.eng)
        spectrum = files.read_model_spectrum(arguments.eng, century)
        table = files.read_spectral_table(txt_path, century)
        series = files.read_parameter_series(dat_path, century)
        step = _choose_step(spectrum, table, arguments.step)
        station = files.station_of_output(arguments.stations, arguments.eng) if arguments.stations else None
        azimuth = float(reported_azimuth) % 360.0 if reported_azimuth is not None else _azimuth(table, series, station)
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
        figure, _ = _draw(pyplot, spectrum, table, series, step, output, azimuth, arguments.radius, station)
        pyplot.close(figure)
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


def run() -> None:
    """The console command stationspec-quicklook."""
    sys.exit(main(sys.argv[1:]))


if __name__ == "__main__":
    run()
