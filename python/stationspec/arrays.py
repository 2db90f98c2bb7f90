"""The three files a stationspec run writes, read as numpy arrays (or an xarray.Dataset).

    import stationspec
    run = stationspec.read_run("out/example.eng", report="run.json")   # or century=19, azimuth=190
    run["efth"]        # (time, freq, dir), m^2/Hz per degree
    run["hs"], run["tp"], run["tm01"], run["dm"], run["wspd"], run["wdir"], run["depth"]

The model spectrum file is read as a whole: its time steps are blocks of the same size, so
the file is viewed as a matrix of bytes, a row a step, and every fixed-width field of a
column of steps is turned into numbers at once. A file whose steps are not all alike (a
field of asterisks, a value wider than its field) is read by the line-by-line readers of
stationspec.files instead, which name the file and line of any fault.

The names are those of a NetCDF file in the layout of the wavespectra package:

    time   datetime64, the full year from century= or the run report's ISO dates
    freq   Hz
    dir    the compass direction each column's waves come from, (azimuth - 5j) mod 360,
           from azimuth= or the run report's half_plane_azimuth; without either, column numbers 1..nd
    efth   energy density per degree, the model spectrum's matrix (per radian) x pi/180
    hs, tp, tm01   Hs (m), Tp and Tm (s) as in the parameter series
    dm     the series' mean wave direction reduced to 0..360
    wspd, wdir     the wind as the series writes it (999.0: no wind)
    depth  the record's depth value of each step

read_netcdf reads the program's NetCDF output (--netcdf) under the same names, with
netCDF4 or xarray: its times and directions are the file's own.
"""

from __future__ import annotations

import math
import mmap
import os
from typing import Dict, Optional, Tuple

import numpy as np

from . import files

__all__ = ["read_model_spectrum_arrays", "read_series_arrays", "read_run", "read_netcdf", "full_years"]

_DIGIT = np.frombuffer(b"0", np.uint8)[0]


def full_years(yy: np.ndarray, century: int) -> np.ndarray:
    """Full years of a series' two-digit years: the first in the given century, and each
    later one in the century that keeps the series going forward (99 then 00)."""
    yy = np.asarray(yy, dtype=np.int64)
    if yy.size == 0:
        return yy
    step = np.diff(yy)
    turns = np.concatenate(([0], np.cumsum((step < -50).astype(np.int64) - (step > 50).astype(np.int64))))
    return 100 * (century + turns) + yy


def _times(stamps: np.ndarray, century: Optional[int]) -> np.ndarray:
    """datetime64[h] of yymmddhh stamps; NaT everywhere without a century."""
    stamps = np.asarray(stamps, dtype=np.int64)
    if century is None:
        return np.full(stamps.shape, np.datetime64("NaT"), dtype="datetime64[h]")
    years = full_years(stamps // 1000000, century)
    months = stamps // 10000 % 100
    days = stamps // 100 % 100
    hours = stamps % 100
    starts = (years - 1970).astype("datetime64[Y]").astype("datetime64[M]") + (months - 1).astype("timedelta64[M]")
    times = starts.astype("datetime64[D]") + (days - 1).astype("timedelta64[D]")
    times = times.astype("datetime64[h]") + hours.astype("timedelta64[h]")
    # A day past its month's end moves into the next month: such a stamp is no date.
    bad = (times.astype("datetime64[M]") != starts) | (months < 1) | (months > 12) | (days < 1) | (hours > 23)
    if bad.any():
        raise ValueError(f"time stamp {int(stamps[np.argmax(bad)]):08d} is not a time yymmddhh")
    return times


def _parse_fields(columns: np.ndarray) -> Optional[np.ndarray]:
    """The numbers of fixed-width fields, one a row of the byte matrix columns (n, width):
    right-aligned decimals such as "   -0.12345" or "168.", all with the decimal point at
    the same place. The value is the digits as one whole number divided by a power of ten,
    so that it is the very double float() gives for the text. None where the fields are
    not all of that form."""
    n, width = columns.shape
    if n == 0:
        return np.zeros(0)
    dots = columns == ord(".")
    first = dots[0]
    if first.sum() > 1 or not (dots == first).all():
        return None
    digits = columns - _DIGIT
    is_digit = digits < 10  # uint8: bytes below "0" wrap past 9
    blank = columns == ord(" ")
    minus = columns == ord("-")
    if not (is_digit | blank | minus | dots).all():
        return None
    # The digits right of each position, skipping the point: their place values.
    place = np.zeros(width, dtype=np.float64)
    after = 0
    for column in range(width - 1, -1, -1):
        if not first[column]:
            place[column] = 10.0 ** after
            after += 1
    decimals = int(width - 1 - np.argmax(first)) if first.any() else 0
    whole = np.where(is_digit, digits, 0).astype(np.float64) @ place
    values = whole / 10.0 ** decimals
    return np.where(minus.any(axis=1), -values, values)


_ONES = np.uint64(0x0101010101010101)


def _f10_5(raw: np.ndarray, offset: int, shape: Tuple[int, ...], strides: Tuple[int, ...]) -> Optional[np.ndarray]:
    """The values of F10.5 fields written with a blank before each (" dddd.ddddd"), at
    raw[offset] with the given shape and strides in bytes; None unless every field is a
    non-negative number in that form.

    Eight bytes from each field's fourth (two digits, the point, five decimals) are read as
    one little-endian word, and its digits are combined in pairs, fours and eights by
    three multiplications, all fields at once; the two leading digits likewise from a
    16-bit word. The value is the whole number of the digits divided by 10^5: the very
    double that float() gives for the text."""
    word = np.ndarray(shape, dtype="<u8", buffer=raw, offset=offset + 3, strides=strides).astype(np.uint64)
    lead = np.ndarray(shape, dtype="<u2", buffer=raw, offset=offset + 1, strides=strides).astype(np.uint64)
    blank = np.ndarray(shape, dtype=np.uint8, buffer=raw, offset=offset, strides=strides)
    # The point in its place, and digits (never blanks) in the four places after it and the one before.
    digit_bit = np.uint64(0x1010101010001000)
    point = (word >> np.uint64(16)) & np.uint64(0xFF)
    if not ((word & digit_bit) == digit_bit).all() or not (point == 0x2E).all() or not (blank == 0x20).all():
        return None
    # Blanks (leading zeros) and the point read as "0".
    digits = ((word & ~np.uint64(0xFF0000)) | np.uint64(0x1010101010101010) | np.uint64(0x200000)) - np.uint64(
        0x30 * 0x0101010101010101)
    leading = (lead | np.uint64(0x1010)) - np.uint64(0x3030)
    bad = np.uint64(0x8080808080808080)
    if ((digits + np.uint64(0x76) * _ONES) & bad).any() or ((leading + np.uint64(0x7676)) & np.uint64(0x8080)).any():
        return None
    digits = (digits * np.uint64(10) + (digits >> np.uint64(8))) & np.uint64(0x00FF00FF00FF00FF)
    digits = (digits * np.uint64(100) + (digits >> np.uint64(16))) & np.uint64(0x0000FFFF0000FFFF)
    digits = (digits * np.uint64(10000) + (digits >> np.uint64(32))) & np.uint64(0xFFFFFFFF)
    # digits now holds d3 d4 0 f1..f5 as one number.
    leading = (leading & np.uint64(0xFF)) * np.uint64(10) + (leading >> np.uint64(8))
    whole = (leading * np.uint64(10**7) + digits // np.uint64(10**6) * np.uint64(10**5) + digits % np.uint64(10**5))
    return whole.astype(np.float64) / 1e5


def _step_layout(nf: int, nd: int) -> Tuple[int, int]:
    """The lines of a step's energies per frequency, and of the whole step."""
    per_frequency = max(1, -(-nd // 7))
    return per_frequency, 1 + nf * per_frequency


def read_model_spectrum_arrays(path: str, century: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The model spectrum file as arrays: freq (nf), stamp, time, wspd, wdir, fp, depth
    (each per step), energy (steps, nf, nd) in m^2/Hz per radian as stored."""
    with open(path, "rb") as handle:
        # Mapped, not read: the numbers are taken straight from the page cache.
        try:
            data = mmap.mmap(handle.fileno(), 0, access=mmap.ACCESS_READ)
        except ValueError:  # an empty file cannot be mapped
            data = b""
        fast = _fast_model_spectrum(data, century)
    if fast is not None:
        return fast
    spectrum = files.read_model_spectrum(path, century)
    stamps = np.array([s.stamp for s in spectrum.steps], dtype=np.int64)
    energy = np.array([s.energy for s in spectrum.steps], dtype=np.float64).reshape(
        len(spectrum.steps), spectrum.nf, spectrum.nd)
    return {
        "freq": np.array(spectrum.frequencies), "stamp": stamps, "time": _times(stamps, century),
        "wspd": np.array([s.wind_speed for s in spectrum.steps]),
        "wdir": np.array([s.wind_direction for s in spectrum.steps]),
        "fp": np.array([s.peak_frequency for s in spectrum.steps]),
        "depth": np.array([s.depth for s in spectrum.steps]), "energy": energy,
    }


def _fast_model_spectrum(data: bytes, century: Optional[int]) -> Optional[Dict[str, np.ndarray]]:
    """The whole-file reading; None where the file is not of identical step blocks."""
    ending = b"\r\n" if b"\r\n" in data[:64] else b"\n"
    end = len(ending)
    first = data.find(ending)
    if first != 6:
        return None
    try:
        nf, nd = int(data[0:3]), int(data[3:6])
    except ValueError:
        return None
    if nf <= 0 or nd <= 0:
        return None
    at = first + end
    frequency_lines = -(-nf // 10)
    frequencies = []
    for _ in range(frequency_lines):
        stop = data.find(ending, at)
        if stop < 0:
            return None
        line = data[at:stop]
        frequencies += [float(line[k:k + 8]) for k in range(0, len(line), 8)]
        at = stop + end
    if len(frequencies) != nf:
        return None
    per_frequency, step_lines = _step_layout(nf, nd)
    # The widths of a step's lines: the step line, then each frequency's energy lines.
    header_width = data.find(ending, at) - at
    if header_width != 45:
        return None
    widths = [header_width]
    for _ in range(nf):
        for k in range(per_frequency):
            widths.append(11 * min(7, nd - 7 * k))
    block = sum(widths) + end * step_lines
    body = np.frombuffer(data, dtype=np.uint8, offset=at)
    if body.size % block != 0:
        return None
    steps = body.size // block
    blocks = body.reshape(steps, block)
    # Every line ends where the layout says.
    offsets = np.cumsum([0] + [w + end for w in widths])[:-1]
    ends = offsets + np.array(widths)
    if not (blocks[:, ends + end - 1] == ending[-1]).all():
        return None
    header = blocks[:, :45]
    fields = {}
    for name, (start, stop) in zip(("stamp", "wspd", "wdir", "fp", "depth"),
                                   ((0, 8), (8, 16), (16, 27), (27, 37), (37, 45))):
        values = _parse_fields(header[:, start:stop])
        if values is None:
            return None
        fields[name] = values
    stamps = fields.pop("stamp").astype(np.int64)
    energy = np.empty((steps, nf, nd), dtype=np.float64)
    raw = np.frombuffer(data, dtype=np.uint8)
    # One frequency's lines, and the fields of the k-th of them across all frequencies.
    frequency_bytes = int(offsets[1 + per_frequency] - offsets[1])
    # A few hundred steps at a time, so that each pass over the words stays in the cache.
    chunk = max(1, 200000 // (nf * nd))
    for first_step in range(0, steps, chunk):
        n = min(chunk, steps - first_step)
        if nd % 7 == 0:
            # Every energy line full: all of a step's lines alike, read as one.
            values = _f10_5(raw, at + first_step * block + int(offsets[1]), (n, nf * per_frequency, 7),
                            (block, 77 + end, 11))
            if values is None:
                return None
            energy[first_step:first_step + n] = values.reshape(n, nf, nd)
            continue
        for k in range(per_frequency):
            count = min(7, nd - 7 * k)
            values = _f10_5(raw, at + first_step * block + int(offsets[1 + k]), (n, nf, count),
                            (block, frequency_bytes, 11))
            if values is None:
                return None
            energy[first_step:first_step + n, :, 7 * k:7 * k + count] = values
    return {"freq": np.array(frequencies), "stamp": stamps, "time": _times(stamps, century), **fields,
            "energy": energy}


def read_series_arrays(path: str, century: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The parameter series as arrays: stamp, time, hs, tp, tm01, dir (as written, not
    reduced), wspd, wdir."""
    with open(path, "rb") as handle:
        data = handle.read()
    ending = b"\r\n" if data.endswith(b"\r\n") else b"\n"
    width = 53 + len(ending)
    rows = np.frombuffer(data, dtype=np.uint8)
    if rows.size % width == 0 and rows.size > 0:
        lines = rows.reshape(-1, width)
        spans = ((0, 4), (4, 7), (7, 10), (10, 13), (13, 16), (16, 23), (23, 29), (29, 35), (35, 41), (41, 47),
                 (47, 53))
        parsed = [_parse_fields(lines[:, a:b]) for a, b in spans]
        if all(p is not None for p in parsed):
            yy, month, day, hour = (p.astype(np.int64) for p in parsed[1:5])
            stamps = ((yy * 100 + month) * 100 + day) * 100 + hour
            hs, tp, tm, direction, wspd, wdir = parsed[5:]
            return {"stamp": stamps, "time": _times(stamps, century), "hs": hs, "tp": tp, "tm01": tm,
                    "dir": direction, "wspd": wspd, "wdir": wdir}
    series = files.read_parameter_series(path, century)
    stamps = np.array([s.stamp for s in series], dtype=np.int64)
    return {"stamp": stamps, "time": _times(stamps, century), "hs": np.array([s.hs for s in series]),
            "tp": np.array([s.tp for s in series]), "tm01": np.array([s.tm for s in series]),
            "dir": np.array([s.direction for s in series]), "wspd": np.array([s.wind_speed for s in series]),
            "wdir": np.array([s.wind_direction for s in series])}


def read_run(eng_path: str, century: Optional[int] = None, azimuth: Optional[float] = None,
             report: Optional[str] = None, as_xarray: Optional[bool] = None):
    """A run's model spectrum file and parameter series (found beside it, named as the
    program names them) under the names of the module's description: an xarray.Dataset
    where xarray is installed (as_xarray=False: a dict of numpy arrays either way).

    The full years come from century= (the first step's century, 19 for 1998) or from the
    run report's ISO dates (report=, the run's --report file); the compass directions from
    azimuth= or the report's half_plane_azimuth. A value given outright wins over the report's.
    A NetCDF output (NAME.nc) is read by read_netcdf, which needs neither."""
    if eng_path.endswith(".nc"):
        if century is not None or azimuth is not None:
            raise ValueError(f"{eng_path} holds its full dates and azimuth: century= and azimuth= are for the text "
                             "outputs")
        return read_netcdf(eng_path, as_xarray)
    station = files.report_station(report, eng_path) if report else None
    if century is None and station is not None:
        century = files.report_century(station)
    if azimuth is None and station is not None and station.get("half_plane_azimuth") is not None:
        azimuth = float(station["half_plane_azimuth"])
    spectrum = read_model_spectrum_arrays(eng_path, century)
    _, dat_path = files.companion_names(eng_path)
    series = read_series_arrays(dat_path, century)
    if not np.array_equal(series["stamp"], spectrum["stamp"]):
        raise ValueError(f"{eng_path} and {dat_path} do not hold the same time steps")
    nd = spectrum["energy"].shape[2]
    columns = np.arange(1, nd + 1)
    directions = np.mod(azimuth - 5.0 * columns, 360.0) if azimuth is not None else columns
    variables = {
        "efth": spectrum["energy"] * (math.pi / 180.0),
        "hs": series["hs"], "tp": series["tp"], "tm01": series["tm01"], "dm": np.mod(series["dir"], 360.0),
        "wspd": series["wspd"], "wdir": series["wdir"], "depth": spectrum["depth"],
    }
    coordinates = {"time": spectrum["time"], "freq": spectrum["freq"], "dir": directions}
    return _result(coordinates, variables, {"stamp": spectrum["stamp"], "azimuth": azimuth}, eng_path, as_xarray)


def _result(coordinates, variables, extra, path, as_xarray):
    """A dict of the arrays, or an xarray.Dataset where xarray is installed (as_xarray=None)
    or asked for (True)."""
    use_xarray = as_xarray
    if use_xarray is None or use_xarray:
        try:
            import xarray
        except ImportError:
            if use_xarray:
                raise
            use_xarray = False
        else:
            use_xarray = True
    if not use_xarray:
        return {**coordinates, **variables, **extra}
    azimuth = extra.get("azimuth")
    scalars = {name: float(extra[name]) for name in ("boundary_depth", "lon", "lat") if extra.get(name) is not None}
    dataset = xarray.Dataset(
        {"efth": (("time", "freq", "dir"), variables["efth"],
                  {"units": "m2 s degree-1", "standard_name": "sea_surface_wave_directional_variance_spectral_density"}),
         **{name: ("time", variables[name]) for name in ("hs", "tp", "tm01", "dm", "wspd", "wdir")},
         "depth": (("time",) if np.ndim(variables["depth"]) else (), variables["depth"])},
        coords={"time": coordinates["time"], "freq": ("freq", coordinates["freq"], {"units": "Hz"}),
                "dir": ("dir", coordinates["dir"], {"units": "degree", "standard_name": "sea_surface_wave_from_direction"}
                        if azimuth is not None else {"long_name": "column"})},
        attrs={"source": os.path.basename(path), **({"azimuth": azimuth} if azimuth is not None else {}), **scalars})
    return dataset


_SECONDS = {"second": 1, "seconds": 1, "s": 1, "minute": 60, "minutes": 60, "min": 60, "hour": 3600,
            "hours": 3600, "h": 3600, "day": 86400, "days": 86400, "d": 86400}


def _cf_times(values: np.ndarray, units: str, calendar: str, path: str) -> np.ndarray:
    """datetime64 of CF times ("hours since 1970-01-01 00:00:00"): whole hours as
    datetime64[h], as the text outputs read, else to the second."""
    if calendar.lower() not in ("standard", "gregorian", "proleptic_gregorian"):
        raise ValueError(f"{path}: time's calendar {calendar!r} is not the standard calendar")
    unit, since, origin = (units.split(None, 2) + ["", ""])[:3]
    if since != "since" or unit.lower() not in _SECONDS:
        raise ValueError(f"{path}: time's units {units!r} are not CF units such as 'hours since 1970-01-01'")
    origin = origin.strip().replace(" ", "T", 1).rstrip("Z")
    try:
        start = np.datetime64(origin, "s")
    except ValueError:
        raise ValueError(f"{path}: time's units {units!r} do not give a date after 'since'") from None
    seconds = np.asarray(values, dtype=np.float64) * _SECONDS[unit.lower()]
    if not np.isfinite(seconds).all():
        raise ValueError(f"{path}: time holds a value that is not a number")
    times = start + np.round(seconds).astype(np.int64).astype("timedelta64[s]")
    hours = times.astype("datetime64[h]")
    return hours if (hours == times).all() else times


def _open_netcdf(path: str):
    """The file's variables by name as numpy arrays and their attributes, read with netCDF4,
    else xarray; an ImportError naming both where neither is installed."""
    try:
        import netCDF4
    except ImportError:
        netCDF4 = None
    if netCDF4 is not None:
        with netCDF4.Dataset(path) as dataset:
            dataset.set_auto_mask(False)
            return ({name: np.asarray(variable[...]) for name, variable in dataset.variables.items()},
                    {name: {key: variable.getncattr(key) for key in variable.ncattrs()}
                     for name, variable in dataset.variables.items()})
    try:
        import xarray
    except ImportError:
        raise ImportError("reading a NetCDF output needs netCDF4 (Debian's python3-netcdf4) or xarray "
                          "(python3-xarray); neither is installed") from None
    with xarray.open_dataset(path, decode_times=False, mask_and_scale=False) as dataset:
        names = list(dataset.variables)
        return ({name: np.asarray(dataset[name].values) for name in names},
                {name: dict(dataset[name].attrs) for name in names})


def read_netcdf(path: str, as_xarray: Optional[bool] = None):
    """The program's NetCDF output (--netcdf, NAME.nc) under the names read_run gives the
    three text files: an xarray.Dataset where xarray is installed, else a dict (as_xarray=False
    asks for the dict). The file holds full dates and its columns' azimuth, so neither
    century= nor azimuth= is needed; efth is the file's single precision, as float64.
    depth is the station's depth, one value (read_run's is each record's hindcast depth);
    besides read_run's names: boundary_depth, and lon and lat where the file has them."""
    values, attributes = _open_netcdf(path)
    needed = ("time", "freq", "dir", "efth", "hs", "tp", "tm01", "dm", "wspd", "wdir", "depth", "azimuth")
    missing = [name for name in needed if name not in values]
    if missing:
        raise ValueError(f"{path} is not a stationspec NetCDF output: no variable {', '.join(missing)}")
    time_attributes = attributes["time"]
    if "units" not in time_attributes:
        raise ValueError(f"{path}: time has no units")
    times = _cf_times(values["time"], str(time_attributes["units"]), str(time_attributes.get("calendar", "standard")),
                      path)
    steps = times.shape[0]
    efth = values["efth"].astype(np.float64)
    if efth.shape != (steps, values["freq"].size, values["dir"].size):
        raise ValueError(f"{path}: efth is {efth.shape}, not (time, freq, dir)")
    # depth here is the station's (the run's target depth), one value, where the text files
    # hold each record's depth in the hindcast.
    variables = {"efth": efth, **{name: values[name].astype(np.float64) for name in ("hs", "tp", "tm01", "dm", "wspd",
                                                                                      "wdir")},
                 "depth": np.float64(values["depth"])}
    coordinates = {"time": times, "freq": values["freq"].astype(np.float64), "dir": values["dir"].astype(np.float64)}
    when = times.astype("datetime64[h]").astype(object)
    stamps = np.array([(t.year % 100 * 10000 + t.month * 100 + t.day) * 100 + t.hour for t in when], dtype=np.int64)
    extra = {"stamp": stamps, "azimuth": float(values["azimuth"]),
             **{name: float(values[name]) for name in ("boundary_depth", "lon", "lat") if name in values}}
    return _result(coordinates, variables, extra, path, as_xarray)
