// The exports of the scale plug-in over one process-wide scale.
#include "weighlink.h"

#include "libs/weighlink/scales.h"

#include <memory>

namespace {

std::unique_ptr<Weighlink::TScales> scales;   // made by the first Initialize
int32_t lastError = Weighlink::ScaleOk;

}  // namespace

extern "C" {

void Initialize(const char* settings) {
    try {
        if (!scales) scales = std::make_unique<Weighlink::TScales>();
        scales->Initialize(settings ? settings : "");
    } catch (...) {
        // No failure may leave the library; the scale stays closed.
    }
}

const char* GetWeight(void) {
    if (!scales) {
        lastError = Weighlink::NotInitialized;
        return nullptr;
    }
    Weighlink::ScaleError error = Weighlink::DeviceError;
    const char* weight = nullptr;
    try {
        weight = scales->QueryWeight(error);
    } catch (...) {
        error = Weighlink::DeviceError;
        weight = nullptr;
    }
    lastError = error;
    return weight;
}

int32_t GetLastError(void) { return lastError; }

const char* GetErrorMessage(int32_t code) {
    switch (code) {
    case Weighlink::ScaleOk: return "Ok";
    case Weighlink::NotInitialized: return "Not initialized.";
    case Weighlink::DeviceError: return "Device error.";
    default: return nullptr;
    }
}

}  // extern "C"
