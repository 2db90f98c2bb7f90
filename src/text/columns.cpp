#include "text/columns.h"
