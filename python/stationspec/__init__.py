"""Reading a stationspec run's outputs in Python.

    import stationspec
    run = stationspec.read_run("out/example.eng", report="run.json")  # xarray.Dataset or dict
    spectrum = stationspec.files.read_model_spectrum("out/example.eng", century=19)

stationspec.arrays reads the files, and the NetCDF output, as numpy arrays (numpy needed);
stationspec.files reads them line by line with the standard library alone;
stationspec.quicklook draws a run (matplotlib needed; the command stationspec-quicklook).
"""

from . import files

__version__ = "1.0.0"
__all__ = ["files", "read_run", "read_model_spectrum_arrays", "read_series_arrays", "read_netcdf"]


def __getattr__(name):
    # The array readers need numpy, which the line-by-line readers do not: imported on use.
    if name in ("read_run", "read_netcdf", "read_model_spectrum_arrays", "read_series_arrays", "arrays"):
        import importlib
        arrays = importlib.import_module(".arrays", __name__)
        return arrays if name == "arrays" else getattr(arrays, name)
    raise AttributeError(f"module 'stationspec' has no attribute {name!r}")
