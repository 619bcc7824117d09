#pragma once
// The pump controller link: one sender thread per controller port sends one
// controller frame at a time, always to the device on that port that most
// needs it; one receiver thread takes the answers the packet driver
// delivered and hands them to the pump's or the automat's command slot.
// Frame building and answer handling run under the fuel lock; the driver
// is called and the logs are written without it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/threads/my_thread.h"
#include "fuel/link/automat_command.h"
#include "fuel/link/link_log.h"
#include "fuel/link/pump_command.h"
#include "fuel/model/pump.h"
#include "portpack.h"

class TFuelSubsystem;

namespace FuelSubsystem {

class TAutomatServices;

// The packet driver's exports the link uses; the program's binds the linked
// library, tests may put their own in.
class TPortpackPort {
public:
    virtual ~TPortpackPort() = default;
    virtual void SetCallbacks(PortpackCallback sent, PortpackCallback received, void* user);
    virtual void EnableLog(int on);
    virtual int Add(int comPort, int speedDivisor, int flags);
    virtual int Send(int port, const void* data, int len, int framed);
    virtual int Rec(void* buf, int size, int* len, int port);
    virtual void Close();
    // Received packets the driver's dump must not show as they are.
    virtual void SetDumpFilter(PortpackDumpFilter filter, void* user);
};

// Station channel c (1..) and ChannelsPerController k.
inline int32_t ControllerOfChannel(int32_t c, int32_t k) { return (c - 1) / k + 1; }
inline int32_t LocalChannel(int32_t c, int32_t k) { return (c - 1) % k; }   // station channel 0 gives -1 (0xFF)
inline int32_t StationChannel(int32_t port, int32_t local, int32_t k) { return local + k * (port - 1) + 1; }
inline int32_t PartnerChannel(int32_t c) { return c % 2 != 0 ? c + 1 : c - 1; }

class TFuelController;

class TControllerSender : public TMyThread {
public:
    TControllerSender(TFuelController& link, int port) : link_(link), port_(port) {}
    ~TControllerSender() override { StopAndWait(); }
    int Port() const { return port_; }
    std::string ClassName() const override { return "TControllerSender"; }

protected:
    bool DoWork() override;
    int32_t WaitTime() override;
    // The answer to the frame just sent may wake the sender before its wait
    // begins; that wake must not be lost, or the next frame waits a period.
    bool ClearsWakeOnWait() const override { return false; }

private:
    TFuelController& link_;
    const int port_;
};

class TControllerReceiver : public TMyThread {
public:
    explicit TControllerReceiver(TFuelController& link) : link_(link) {}
    ~TControllerReceiver() override { StopAndWait(); }
    void MarkPort(int port);
    std::string ClassName() const override { return "TControllerReceiver"; }

protected:
    bool DoWork() override;
    bool ClearsWakeOnWait() const override { return false; }

private:
    TFuelController& link_;
    uint32_t mask_ = 0;
};

class TFuelController : public TFuelLink {
public:
    static constexpr int kFrameSize = 254;

    explicit TFuelController(TFuelSubsystem& model, std::unique_ptr<TPortpackPort> port = nullptr);
    ~TFuelController() override;

    void Start() override;
    bool QueuePumpCommand(TPump& pump, TPumpCommandKind kind, TPumpCompletion done) override;

    // The slots (made on first use); the caller holds the fuel lock.
    TPumpCommand& PumpCommand(TPump& pump);
    TPumpAutomatCommand& AutomatCommand(TPumpAutomat& automat);
    void SetAutomatServices(TAutomatServices* services);

    // Fills frame (kFrameSize bytes) for the controller on the 1-based port:
    // code, station channel, payload; returns the payload length. Takes the
    // fuel lock.
    int BuildControllerFrame(int port, uint8_t* frame);
    // One received payload of the port (code, local channel, data). Takes
    // the fuel lock; short frames and frames of unknown channels are dropped.
    void HandleFrame(int port, const uint8_t* frame, int length);
    // Finishes what a stopped program left half-done (taken fillings, automat
    // bookings); Start runs it before the threads start.
    void SettleKept();
    // The sender's and the receiver's step for one port.
    void SendStep(int port);
    void ReceiveStep(int port);

    TLinkLog& Log() { return log_; }
    TPortpackPort& Port() { return *port_; }
    int SenderCount() const { return static_cast<int>(senders_.size()); }

    static void OnPortpackReceived(int port, void* user);

private:
    int32_t ChannelsPerController() const;
    void WriteControllerLog(uint8_t code, int32_t stationChannel, const uint8_t* payload, int length, bool sent);
    void SendRefused(int32_t stationChannel);

    TFuelSubsystem& model_;
    std::unique_ptr<TPortpackPort> port_;
    TLinkLog log_;
    TAutomatServices* services_ = nullptr;
    std::map<const TPump*, std::unique_ptr<TPumpCommand>> pumpCommands_;
    std::map<const TPumpAutomat*, std::unique_ptr<TPumpAutomatCommand>> automatCommands_;
    std::vector<std::unique_ptr<TControllerSender>> senders_;
    std::unique_ptr<TControllerReceiver> receiver_;
    bool started_ = false;
};

// The PIN and card of an automat's card request, and the card of a sale
// record sent to an automat, masked for the packet driver's dump; nonzero
// when something was masked.
int MaskSecretPayload(int port, unsigned char* payload, int length, void* user);

}  // namespace FuelSubsystem
