"""Readers of the three files a stationspec run writes, line by line.

    from stationspec.files import read_model_spectrum, read_spectral_table, read_parameter_series

    spectrum = read_model_spectrum("out/example.eng", century=19)  # counts, frequencies, the steps
    table = read_spectral_table("out/example.txt", century=19)     # the 19 columns, a row a step
    series = read_parameter_series("out/example.dat", century=19)  # Hs, Tp, Tm, directions, wind

Every reader returns plain data: dataclasses holding lists, dicts, ints and floats, and a
datetime for each time step. Stamps are yymmddhh with a two-digit year, which the files
alone cannot place: the first step's century is given (century=19 puts 98 in 1998, or the
run report's dates give it, see stationspec.report_century), and each later step is taken
in the century that keeps the series going forward (99 then 00 is 1999 then 2000). Without
a century, the times are None: no year is guessed. (stationspec.arrays reads the same
files as numpy arrays, much faster.)

The files are read by their fixed columns, as they are written; a line ending in CR LF or
in LF alone is accepted. A field that the program filled with asterisks, because its value
did not fit, reads as NaN. Anything else that does not fit the layout raises FormatError,
which names the file and the line.

Only the standard library is used, so the readers work without matplotlib.
"""

from __future__ import annotations

import datetime
import math
import os
from dataclasses import dataclass, field
from typing import Dict, Iterator, List, Optional, Sequence, Tuple, Union

__all__ = [
    "FormatError",
    "SpectrumStep",
    "ModelSpectrum",
    "TableRow",
    "SpectralTable",
    "SeriesLine",
    "read_model_spectrum",
    "read_spectral_table",
    "read_parameter_series",
    "companion_names",
    "direction_columns",
    "compass_directions",
    "grid_azimuth",
    "StationLine",
    "read_stations_table",
    "station_of_output",
    "stamp_time",
    "Centuries",
    "report_station",
    "report_century",
    "NO_WIND",
    "TABLE_COLUMNS",
    "largest_hs_stamp",
    "same_folder_name",
]

# The series writes this wind speed for a record whose hindcast wind was its "no wind" mark.
NO_WIND = 999.0

# The columns of the spectral table, each 12 characters wide; the others are reals.
TABLE_COLUMNS = (
    "METHOD", "OPTION", "TIME", "INDEX", "ANGLE(1)", "HS(1)", "TP(1)", "GAMMA(1)",
    "ANGLE(2)", "HS(2)", "TP(2)", "GAMMA(2)", "WIND", "FETCH", "NN(1)", "NN(2)",
    "STDDEV(1)", "STDDEV(2)", "DEPTH",
)
_TABLE_INTEGER_COLUMNS = frozenset({"METHOD", "OPTION", "INDEX", "NN(1)", "NN(2)"})
_TABLE_TITLE = "SPECTRAL TABLE"
_TABLE_WIDTH = 12

# The model spectrum file: frequencies ten to a line in 8 columns each, energies seven to
# a line in 11 columns each (a blank and ten), every frequency starting a new line.
_FREQUENCIES_PER_LINE = 10
_FREQUENCY_WIDTH = 8
_ENERGIES_PER_LINE = 7
_ENERGY_WIDTH = 11
# The step line: stamp, wind speed, wind direction, peak frequency, depth value.
_STEP_FIELDS = ((0, 8), (10, 16), (18, 27), (29, 37), (39, 45))
# The series line: 0, year, month, day, hour, Hs, Tp, Tm, mean direction, wind speed and
# wind direction.
_SERIES_FIELDS = ((0, 4), (5, 7), (8, 10), (11, 13), (14, 16), (17, 23), (23, 29), (29, 35),
                  (35, 41), (41, 47), (47, 53))

Number = Union[int, float]


class FormatError(ValueError):
    """A file that does not have the layout its reader expects."""

    def __init__(self, path: str, line: Optional[int], message: str):
        self.path = path
        self.line = line
        self.message = message
        where = f"{path}, line {line}" if line is not None else path
        super().__init__(f"{where}: {message}")


def stamp_time(stamp: int, century: int) -> datetime.datetime:
    """The time of a yymmddhh stamp whose year lies in the given century (19: 19yy)."""
    yy, rest = divmod(stamp, 1000000)
    mm, rest = divmod(rest, 10000)
    dd, hh = divmod(rest, 100)
    if not 0 <= yy <= 99:
        raise ValueError(f"stamp {stamp} has more than eight digits")
    return datetime.datetime(100 * century + yy, mm, dd, hh)


class Centuries:
    """The century of each stamp of a series in turn: the first one's is given, and a year
    that falls back by more than half a century starts the next (99 then 00)."""

    def __init__(self, century: Optional[int]):
        self.century = century
        self.last_yy: Optional[int] = None

    def time(self, stamp: int) -> Optional[datetime.datetime]:
        if self.century is None:
            stamp_check(stamp)
            return None
        yy = stamp // 1000000
        if self.last_yy is not None and yy < self.last_yy - 50:
            self.century += 1
        elif self.last_yy is not None and yy > self.last_yy + 50:
            self.century -= 1
        self.last_yy = yy
        return stamp_time(stamp, self.century)


def stamp_check(stamp: int) -> None:
    """Raises ValueError unless the stamp is a real date and hour: checked as 20yy, whose
    leap years are the program's (every two-digit year divisible by 4)."""
    stamp_time(stamp, 20)


def direction_columns(nd: int) -> List[float]:
    """The directions of the energy matrix's columns, degrees in the model grid's frame.

    Column j (1-based) is the 5-degree bin centred on 5j - 90 degrees of the local half
    plane, whose centre line is 0.
    """
    return [5.0 * j - 90.0 for j in range(1, nd + 1)]


def compass_directions(nd: int, azimuth: float) -> List[float]:
    """The compass directions the waves of each column come from, degrees 0 to 360.

    Column j (1-based) holds the waves from azimuth - 5j, the azimuth being the model
    grid's half-plane azimuth: the columns turn counter-clockwise across the half plane,
    from azimuth - 5 to azimuth - 5 nd, its centre line at azimuth - 90.
    """
    return [(azimuth - 5.0 * j) % 360.0 for j in range(1, nd + 1)]


def grid_azimuth(series_direction: float, local_angle: float) -> float:
    """The half-plane azimuth of a run, from a step's series direction (the azimuth - 90 -
    the local mean direction) and its table angle ANGLE(1) (the local mean direction);
    to within the series' whole degrees."""
    return (series_direction + 90.0 + local_angle) % 360.0


@dataclass
class StationLine:
    """One line of a stations table: ni nj depth boundary_depth azimuth output."""
    line: int
    ni: int
    nj: int
    depth: float
    boundary_depth: float  # 0: no depth transform
    azimuth: float  # 0: the hindcast's half plane kept
    output: str


def read_stations_table(path: str) -> List[StationLine]:
    """The stations of a table as the program reads it: values separated by blanks or
    commas, "#" starting a comment, blank lines ignored."""
    stations: List[StationLine] = []
    with open(path, encoding="latin-1") as table:
        for number, text in enumerate(table, start=1):
            words = text.split("#", 1)[0].replace(",", " ").split()
            if not words:
                continue
            if len(words) != 6:
                raise FormatError(path, number, f"a station takes 6 values, not {len(words)}")
            try:
                stations.append(StationLine(number, int(words[0]), int(words[1]), float(words[2]),
                                            float(words[3]), float(words[4]), words[5]))
            except ValueError:
                raise FormatError(path, number, "ni and nj should be whole numbers, the depths and "
                                                "the azimuth numbers") from None
    return stations


def station_of_output(table_path: str, eng_path: str) -> StationLine:
    """The station of a table whose output is the model spectrum file: the same file, its
    path taken from the current folder or the table's; else the one line with that file
    name. LookupError when none (or several) is."""
    stations = read_stations_table(table_path)
    wanted = os.path.realpath(eng_path)
    table_folder = os.path.dirname(os.path.abspath(table_path))
    for station in stations:
        if wanted in (os.path.realpath(station.output), os.path.realpath(os.path.join(table_folder, station.output))):
            return station
    named = [s for s in stations if os.path.basename(s.output) == os.path.basename(eng_path)]
    if len(named) == 1:
        return named[0]
    raise LookupError(f"no line of {table_path} has the output {eng_path}")


def companion_names(eng_path: str) -> Tuple[str, str]:
    """The spectral table and series names the program makes from a model spectrum name.

    The three characters after the first "." of the file's own name (after the last "/")
    become "txt" and "dat": run.old/out.eng gives run.old/out.txt and run.old/out.dat.
    """
    folder_end = eng_path.rfind("/") + 1
    dot = eng_path.find(".", folder_end)
    if dot < 0:
        raise ValueError(f'"{eng_path}" has no "." in its file name, so it names no spectral table or series')
    after = eng_path[dot + 4:]
    return eng_path[:dot + 1] + "txt" + after, eng_path[:dot + 1] + "dat" + after


@dataclass
class SpectrumStep:
    """One time step of the model spectrum file."""

    line: int  # the line of its step line in the file, 1-based
    stamp: int  # yymmddhh
    time: Optional[datetime.datetime]  # None where no century was given
    wind_speed: float
    wind_direction: float  # as the hindcast wrote it
    peak_frequency: float  # Hz
    depth: float  # the hindcast record's depth value
    energy: List[List[float]]  # nf rows (frequencies) of nd values (directions), m^2/Hz per radian


@dataclass
class ModelSpectrum:
    path: str
    nf: int
    nd: int
    frequencies: List[float]  # Hz
    steps: List[SpectrumStep] = field(default_factory=list)

    @property
    def directions(self) -> List[float]:
        return direction_columns(self.nd)

    def step(self, stamp: int) -> Optional[SpectrumStep]:
        """The first step with this stamp, or None."""
        return next((s for s in self.steps if s.stamp == stamp), None)


@dataclass
class TableRow:
    line: int
    values: Dict[str, Number]  # keyed by the column titles of TABLE_COLUMNS
    time: Optional[datetime.datetime] = None  # None where no century was given

    @property
    def stamp(self) -> int:
        return int(self.values["INDEX"])


@dataclass
class SpectralTable:
    path: str
    rows: List[TableRow] = field(default_factory=list)


@dataclass
class SeriesLine:
    line: int
    yy: int  # two-digit year
    month: int
    day: int
    hour: int
    time: Optional[datetime.datetime]  # None where no century was given
    hs: float  # m
    tp: float  # s
    tm: float  # s
    direction: float  # mean wave direction, degrees, the grid azimuth - 90 - the local mean direction
    wind_speed: float  # NO_WIND where the record had none
    wind_direction: float  # degrees

    @property
    def stamp(self) -> int:
        return ((self.yy * 100 + self.month) * 100 + self.day) * 100 + self.hour

    @property
    def has_wind(self) -> bool:
        return self.wind_speed != NO_WIND


class _Lines:
    """The lines of a text file without their ends, numbered from 1."""

    def __init__(self, path: str):
        self.path = path
        with open(path, "r", encoding="latin-1", newline="") as handle:
            text = handle.read()
        self._lines = text.split("\n")
        if self._lines and self._lines[-1] == "":
            self._lines.pop()
        self._lines = [line[:-1] if line.endswith("\r") else line for line in self._lines]
        self.number = 0  # of the last line taken

    def __iter__(self) -> Iterator[str]:
        while not self.at_end():
            yield self.take()

    def at_end(self) -> bool:
        return self.number >= len(self._lines)

    def take(self, what: str = "") -> str:
        if self.at_end():
            raise FormatError(self.path, self.number + 1 if self._lines else None,
                              f"the file ends where {what or 'a line'} should follow")
        self.number += 1
        return self._lines[self.number - 1]

    def fail(self, message: str) -> FormatError:
        return FormatError(self.path, self.number, message)


def _field(lines: _Lines, text: str, start: int, end: int, integer: bool, what: str) -> Number:
    piece = text[start:end].strip()
    if piece and set(piece) == {"*"}:
        if integer:
            raise lines.fail(f"{what} (columns {start + 1}-{end}) overflowed its field")
        return math.nan
    try:
        return int(piece) if integer else float(piece)
    except ValueError:
        kind = "an integer" if integer else "a number"
        shown = f'"{piece}"' if piece else "blank"
        raise lines.fail(f"{what} (columns {start + 1}-{end}) should be {kind}, found {shown}") from None


def _values(lines: _Lines, count: int, per_line: int, width: int, what: str) -> List[float]:
    """count reals of one width, per_line to a line; an empty list still takes one line."""
    values: List[float] = []
    for _ in range(max(1, -(-count // per_line))):
        text = lines.take(what)
        here = min(per_line, count - len(values))
        if len(text.rstrip()) > here * width:
            raise lines.fail(f"{what}: more than {here} values of {width} columns on this line")
        if len(text) < here * width:
            raise lines.fail(f"{what}: {here} values of {width} columns expected, the line is too short")
        for k in range(here):
            values.append(float(_field(lines, text, k * width, (k + 1) * width, False, what)))
    return values


def _time(lines: _Lines, centuries: Centuries, stamp: int) -> Optional[datetime.datetime]:
    try:
        return centuries.time(stamp)
    except ValueError as error:
        raise lines.fail(f"time stamp {stamp} is not a time yymmddhh: {error}") from None


def read_model_spectrum(path: str, century: Optional[int] = None) -> ModelSpectrum:
    """The model spectrum file (*.eng): its counts, frequencies and every time step; the
    first step's year in the given century."""
    lines = _Lines(path)
    centuries = Centuries(century)
    counts = lines.take("the numbers of frequencies and directions")
    if len(counts.rstrip()) > 6:
        raise lines.fail("the first line should hold only the numbers of frequencies and directions")
    nf = int(_field(lines, counts, 0, 3, True, "the number of frequencies"))
    nd = int(_field(lines, counts, 3, 6, True, "the number of directions"))
    if nf < 0 or nd < 0:
        raise lines.fail(f"negative counts {nf} and {nd}")
    frequencies = _values(lines, nf, _FREQUENCIES_PER_LINE, _FREQUENCY_WIDTH, "the frequencies")
    spectrum = ModelSpectrum(path=path, nf=nf, nd=nd, frequencies=frequencies)
    while not lines.at_end():
        text = lines.take()
        if len(text.rstrip()) > _STEP_FIELDS[-1][1]:
            raise lines.fail("a time step line should hold five values: stamp, wind speed, "
                             "wind direction, peak frequency and depth")
        names = ("the time stamp", "the wind speed", "the wind direction", "the peak frequency", "the depth")
        stamp = int(_field(lines, text, *_STEP_FIELDS[0], True, names[0]))
        reals = [float(_field(lines, text, start, end, False, name))
                 for (start, end), name in zip(_STEP_FIELDS[1:], names[1:])]
        line = lines.number
        time = _time(lines, centuries, stamp)
        energy = [_values(lines, nd, _ENERGIES_PER_LINE, _ENERGY_WIDTH, f"the energies of frequency {i}")
                  for i in range(1, nf + 1)]
        spectrum.steps.append(SpectrumStep(line, stamp, time, *reals, energy=energy))
    return spectrum


def read_spectral_table(path: str, century: Optional[int] = None) -> SpectralTable:
    """The spectral table (*.txt): one row of the 19 columns per time step."""
    lines = _Lines(path)
    centuries = Centuries(century)
    if lines.take("the title").rstrip() != _TABLE_TITLE:
        raise lines.fail(f'the first line should be "{_TABLE_TITLE}"')
    titles = lines.take("the column titles")
    expected = "".join(title.rjust(_TABLE_WIDTH) for title in TABLE_COLUMNS)
    if titles.rstrip() != expected:
        raise lines.fail("the column titles are not those of a spectral table")
    table = SpectralTable(path=path)
    for text in lines:
        if len(text.rstrip()) > len(expected) or len(text) < len(expected):
            raise lines.fail(f"a row should hold {len(TABLE_COLUMNS)} values of {_TABLE_WIDTH} columns")
        values = {title: _field(lines, text, k * _TABLE_WIDTH, (k + 1) * _TABLE_WIDTH,
                                title in _TABLE_INTEGER_COLUMNS, title)
                  for k, title in enumerate(TABLE_COLUMNS)}
        time = _time(lines, centuries, int(values["INDEX"]))
        table.rows.append(TableRow(lines.number, values, time))
    return table


def read_parameter_series(path: str, century: Optional[int] = None) -> List[SeriesLine]:
    """The wave parameter series (*.dat): one line per time step."""
    lines = _Lines(path)
    centuries = Centuries(century)
    names = ("the first column", "the year", "the month", "the day", "the hour", "Hs", "Tp", "Tm",
             "the mean wave direction", "the wind speed", "the wind direction")
    series: List[SeriesLine] = []
    for text in lines:
        if len(text.rstrip()) > _SERIES_FIELDS[-1][1] or len(text) < _SERIES_FIELDS[-1][1]:
            raise lines.fail(f"a series line should hold {len(names)} values in {_SERIES_FIELDS[-1][1]} columns")
        values = [_field(lines, text, start, end, k < 5, name)
                  for k, ((start, end), name) in enumerate(zip(_SERIES_FIELDS, names))]
        yy, month, day, hour = (int(v) for v in values[1:5])
        time = _time(lines, centuries, ((yy * 100 + month) * 100 + day) * 100 + hour)
        series.append(SeriesLine(lines.number, yy, month, day, hour, time, *(float(v) for v in values[5:])))
    return series


def largest_hs_stamp(rows: Sequence[TableRow]) -> Optional[int]:
    """The stamp of the first row with the largest Hs, or None for no rows."""
    best: Optional[TableRow] = None
    for row in rows:
        hs = float(row.values["HS(1)"])
        if not math.isnan(hs) and (best is None or hs > float(best.values["HS(1)"])):
            best = row
    return best.stamp if best is not None else None


def same_folder_name(path: str, suffix: str) -> str:
    """The path with everything from the first "." of its file name replaced by suffix."""
    folder_end = path.rfind("/") + 1
    dot = path.find(".", folder_end)
    return (path if dot < 0 else path[:dot]) + suffix



def report_station(report_path: str, eng_path: str) -> dict:
    """The station of a run report (--report) whose model spectrum file is eng_path: the
    same file, its path taken from the current folder or the report's; else the one
    station with that file name. LookupError when none (or several) is."""
    import json
    with open(report_path, encoding="utf-8") as handle:
        report = json.load(handle)
    stations = report.get("stations", [])
    wanted = os.path.realpath(eng_path)
    folder = os.path.dirname(os.path.abspath(report_path))
    for station in stations:
        output = station.get("outputs", {}).get("model_spectrum", "")
        if wanted in (os.path.realpath(output), os.path.realpath(os.path.join(folder, output))):
            return station
    named = [s for s in stations
             if os.path.basename(s.get("outputs", {}).get("model_spectrum", "")) == os.path.basename(eng_path)]
    if len(named) == 1:
        return named[0]
    raise LookupError(f"no station of {report_path} has the output {eng_path}")


def report_century(station: dict) -> Optional[int]:
    """The century of a reported station's first step, from its ISO date; None when it
    wrote no step."""
    first = station.get("first_step")
    return int(first[:4]) // 100 if first else None
