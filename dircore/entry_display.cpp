#include "entry_display.h"
