#include "output/model_spectrum.h"
