#pragma once
// The serial devices of the cash desk are configured by their Windows port
// names ("com2", "COM10"). Only a name holding "COM" (in any case) followed
// by a port number names a serial port; anything else (a printer port "LPT1",
// a bare "COM") is refused, so a device set to it stays silent.
#include <string>
#include <string_view>

// The device path behind a configured port name (COMn, or TILLANT_COMn when
// set), empty when the name names no serial port.
std::string ComNameDevicePath(std::string_view portName);
