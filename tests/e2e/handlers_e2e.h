#pragma once
// Transitional: the run fixture moved to pellux_run.h.
#include "pellux_run.h"
