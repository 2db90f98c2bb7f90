#include "output/output_files.h"
