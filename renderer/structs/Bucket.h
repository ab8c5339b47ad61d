#pragma once

// The pixel rectangle lives in the base library, whose controls paint over one.
#include "base/math/Bucket.h"
