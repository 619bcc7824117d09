// Configured port names of the serial devices and the devices they open.
#include "devices/com_name.h"

#include <gtest/gtest.h>

#include "tests/support/pty_harness.h"

namespace {

TEST(ComName, OnlyACOMNameWithItsNumberNamesASerialPort) {
    tillant::testing::ScopedEnv com3("TILLANT_COM3", "/tmp/pty-of-com3");
    tillant::testing::ScopedEnv com12("TILLANT_COM12", "");
    struct Row {
        const char* name;
        std::string path;
    } rows[] = {
        {"COM3", "/tmp/pty-of-com3"},
        {"com3", "/tmp/pty-of-com3"},
        {"\\\\.\\COM3", "/tmp/pty-of-com3"},
        {"COM12", "/dev/ttyS11"},   // an empty override counts as none
        {"COM03", "/tmp/pty-of-com3"},
        {"", ""},
        {"LPT1", ""},
        {"COM", ""},
        {"COM0", ""},
        {"COM3x", ""},
        {"COMx3", ""},
        {"COM99999", ""},
        {"/dev/ttyUSB0", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(ComNameDevicePath(r.name), r.path) << r.name;
}

}  // namespace
