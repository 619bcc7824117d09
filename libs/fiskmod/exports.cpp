// The exported C functions over one process-wide engine on the USB module.
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fiskmod.h"
#include "libs/fiskmod/engine.h"
#include "libs/fiskmod/socket_transport.h"
#include "libs/fiskmod/usb_transport.h"

namespace {

// The folder this library was loaded from; the online-server library is
// looked for beside it and nowhere else.
std::string OwnFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FiscalRunCmd), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    std::string path = info.dli_fname;
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The USB module, or the simulator program when TILLANT_FISKMOD_SIM names
// its socket (the demo and the tests of the whole library). The choice is
// made again at every open, so a process that changes the setting reaches
// the device it names from its next request on.
class SelectedTransport final : public fiskmod::Transport {
public:
    bool Open(fiskmod::DebugLog& log) override
    {
        const char* simulator = std::getenv("TILLANT_FISKMOD_SIM");
        std::string socket = simulator != nullptr ? simulator : "";
        if (!inner_ || socket != socket_) {
            if (inner_)
                inner_->Close();
            if (socket.empty())
                inner_ = std::make_unique<fiskmod::UsbTransport>();
            else
                inner_ = std::make_unique<fiskmod::SocketTransport>(socket);
            socket_ = socket;
        }
        return inner_->Open(log);
    }
    void Close() override
    {
        if (inner_)
            inner_->Close();
    }
    bool IsOpen() const override { return inner_ && inner_->IsOpen(); }
    int Read(std::uint8_t* buffer, int size) override { return inner_ ? inner_->Read(buffer, size) : -1; }
    int Write(const std::uint8_t* data, int size) override { return inner_ ? inner_->Write(data, size) : -1; }
    bool ResetPipes() override { return inner_ && inner_->ResetPipes(); }

private:
    std::unique_ptr<fiskmod::Transport> inner_;
    std::string socket_;
};

struct Library {
    SelectedTransport transport;
    fiskmod::SteadyClock clock;
    fiskmod::Engine engine{transport, clock};

    // Loading binds the online-server library; unloading closes the device
    // (the engine's destructor).
    Library() { engine.LoadOnlineServer(OwnFolder() + "/libquorlib.so"); }
};

Library& Instance()
{
    static Library library;
    return library;
}

// Bind at load time, as the library has always done, not at the first call.
[[maybe_unused]] const bool kBoundAtLoad = (Instance(), true);

}  // namespace

extern "C" FISKMOD_EXPORT int FiscalRunCmd(const char* request, char* response, int responseSize, int echo)
{
    return Instance().engine.RunCmd(request, response, responseSize, echo);
}

extern "C" FISKMOD_EXPORT const char* SetDebugLevel(int level, const char* logFileName)
{
    return Instance().engine.SetDebugLevel(level, logFileName);
}
