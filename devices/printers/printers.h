#pragma once
// The serial ticket and label printers.
#include "devices/printers/m_printer.h"
