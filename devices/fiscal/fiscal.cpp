#include "devices/fiscal/fiscal.h"

#include "core/catalogue/messages.h"
#include "platform/base/exception.h"

std::unique_ptr<TFiscal> CreateFiscalDevice(platform::IniFile&) {
    throw platform::Exception(MessageText("NoFiskmod"));
}
