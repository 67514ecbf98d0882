#pragma once
// The pane interface lives with the engine that paints into it.
#include "player/engine/LayoutPaneSink.h"
