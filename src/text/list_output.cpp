#include "text/list_output.h"
