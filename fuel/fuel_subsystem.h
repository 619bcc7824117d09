#pragma once
// The fuel model's root, reached by the controller and the settings load.
#include "fuel/model/fuel_subsystem.h"
