#pragma once
// The owning list moved below the tables; receipt code keeps this name.
#include "base/common/items.h"
