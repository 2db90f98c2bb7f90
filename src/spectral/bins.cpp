#include "spectral/bins.h"
