#pragma once
// The progress window of a full exchange behind the run's progress interface.
#include <memory>

#include "exchange/import/import_host.h"

// A shown, non-blocking progress window; closed and freed with the object.
std::unique_ptr<TImportProgress> CreateProgressWindow();
