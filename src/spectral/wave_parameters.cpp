#include "spectral/wave_parameters.h"
