#include "RawImage.h"
