#include "text/free_form.h"
