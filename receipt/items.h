#pragma once
// The owning list moved below the tables; receipt code keeps this name.
#include "core/common/items.h"
