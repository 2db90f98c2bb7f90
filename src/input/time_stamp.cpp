#include "input/time_stamp.h"
