#include "spectral/rotation.h"
