#pragma once
// The player's text and path helpers live with the engine, whose index-file readers use them.
#include "player/engine/PlayerTextRoutines.h"
