#include "output/spectral_table.h"
