#pragma once

// The four sidebar pages of the frame-buffer window, as the frame builds and drives them.
#include "renderer/ui/VfbWindow/DrTab.h"
#include "renderer/ui/VfbWindow/HistoryTab.h"
#include "renderer/ui/VfbWindow/PostProcessTab.h"
#include "renderer/ui/VfbWindow/StatsTab.h"
