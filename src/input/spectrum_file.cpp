#include "input/spectrum_file.h"
