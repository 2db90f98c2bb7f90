#include "spectral/depth.h"
