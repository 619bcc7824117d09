// The key script the program plays when TILLANT_KEY_SCRIPT names one: any
// text is either steps or one error naming its line, and no step names a
// file outside the script's folder.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "controller/mainwin/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        for (const TKeyStep& step : ParseKeyScript(text)) {
            if ((step.kind == TKeyStep::Shot || step.kind == TKeyStep::Mark) &&
                (step.text.empty() || step.text.find('/') != std::string::npos || step.text[0] == '.'))
                __builtin_trap();
            if (step.kind == TKeyStep::Size && (step.a < 100 || step.b < 100)) __builtin_trap();
            if (step.line < 1) __builtin_trap();
        }
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind("line ", 0) != 0) __builtin_trap();
    }
    return 0;
}
