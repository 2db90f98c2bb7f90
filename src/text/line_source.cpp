#include "text/line_source.h"
