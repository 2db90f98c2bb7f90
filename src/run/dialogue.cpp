#include "run/dialogue.h"
