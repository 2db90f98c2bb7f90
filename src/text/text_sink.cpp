#include "text/text_sink.h"
