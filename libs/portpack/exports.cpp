// The C exports of libportpack.so over one driver. The driver is made when
// the library is loaded, with the log in the folder current at that moment,
// and is never destroyed: the host closes the ports before it unloads.
#include "portpack.h"

#include <string>
#include <unistd.h>

#include "libs/portpack/driver.h"

namespace {

std::string CurrentFolder()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

portpack::Driver* const g_driver = new portpack::Driver(CurrentFolder());

}  // namespace

// Nothing raises into the host: whatever escapes becomes the export's error.
extern "C" {

int Add(int comPort, int speedDivisor, int flags)
{
    try {
        return g_driver->Add(comPort, speedDivisor, flags);
    } catch (...) {
        return PORTPACK_PORT_ERROR;
    }
}

void Close(void)
{
    try {
        g_driver->Close();
    } catch (...) {
    }
}

int Send(int port, const void* data, int len, int framed)
{
    try {
        return g_driver->Send(port, data, len, framed);
    } catch (...) {
        return PORTPACK_REFUSED;
    }
}

int Rec(void* buf, int size, int* len, int port)
{
    try {
        return g_driver->Rec(buf, size, len, port);
    } catch (...) {
        return 0;
    }
}

int SendState(int port)
{
    try {
        return g_driver->SendState(port);
    } catch (...) {
        return -1;
    }
}

int SetRts(int port, int on)
{
    try {
        return g_driver->SetRts(port, on);
    } catch (...) {
        return PORTPACK_PORT_ERROR;
    }
}

int GetCts(int port)
{
    try {
        return g_driver->GetCts(port);
    } catch (...) {
        return 0;
    }
}

void EnableLog(int on)
{
    g_driver->EnableLog(on);
}

int SetMode(int port, int mode)
{
    try {
        return g_driver->SetMode(port, mode);
    } catch (...) {
        return PORTPACK_NO_PORT;
    }
}

void SetCallbacks(PortpackCallback sent, PortpackCallback received, void* user)
{
    try {
        g_driver->SetCallbacks(sent, received, user);
    } catch (...) {
    }
}

void SetDumpFilter(PortpackDumpFilter filter, void* user)
{
    try {
        g_driver->SetDumpFilter(filter, user);
    } catch (...) {
    }
}

}  // extern "C"
