SWAN   1                                Swan standard spectral file, version
$   Data produced by SWAN version 41.31
$   Project: fixture ;  run number: 1
TIME                                    time-dependent data
     1                                  time coding option
LOCATIONS                                  locations
     2                                  number of locations
  -81.500000   30.250000
  -80.250000   29.000000
AFREQ                                   frequencies in Hz
     2                                  number of frequencies
    0.0500
    0.1000
NDIR                                    spectral directions in degr
     4                                  number of directions
    0.0000
   90.0000
  180.0000
  270.0000
QUANT
     1                                  number of quantities in table
EnDens                                  density
J/m2/Hz/degr                              unit
   -0.9900E+02                          exception value
19980101.000000                         date and time
FACTOR
    1.00000000E-03
    0    1    2    3
   10   11   12   13
ZERO
19980101.060000                         date and time
FACTOR
    1.00000000E-03
    0    1    2    3
   10   11   12   13
NODATA
