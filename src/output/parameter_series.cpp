#include "output/parameter_series.h"
