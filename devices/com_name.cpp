/*
 * Turns a configured port name into a device path from the digits after its last "COM".
 */
#include "devices/com_name.h"

#include <cctype>

#include "platform/serial/serial.h"

std::string ComNameDevicePath(std::string_view portName) {
    std::string upper(portName);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last "COM" counts, so "\\.\COM3" and "COM3" name the same port.
    std::size_t at = upper.rfind("COM");
    if (at == std::string::npos) return {};
    std::size_t p = at + 3;
    int number = 0;
    std::size_t digits = 0;
    while (p < upper.size() && std::isdigit(static_cast<unsigned char>(upper[p])) && digits < 4) {
        number = number * 10 + (upper[p] - '0');
        ++p;
        ++digits;
    }
    // The digits must end the name: "COM3:" fails at the colon, "COM12345" at its fifth digit,
    // "COM0" for being below 1.
    if (digits == 0 || p != upper.size() || number < 1) return {};
    return platform::ComDevicePath(number);
}
