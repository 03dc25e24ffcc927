#include "hunt.h"
