#include "text/fixed_format.h"
