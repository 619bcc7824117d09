/*
 * Drives the pump controllers through the packet driver: picks the next frame for a port, sends
 * it, and hands answers to the command slot of the pump or automat concerned. A sender thread runs
 * SendStep, which builds a frame under the fuel lock and passes it to the driver after releasing
 * it. The driver's receive callback marks the port; the receiver thread then fetches the payload
 * in ReceiveStep, dispatches it through HandleFrame and wakes that port's sender. The command
 * slots are the shared state, guarded by the fuel lock. Start settles kept work first, then opens
 * the ports and resumes the threads.
 */
#include "fuel/link/fuel_controller.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "fuel/link/automat_services.h"
#include "fuel/model/fuel_items.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_settings.h"
#include "fuel/model/fuel_subsystem.h"

namespace FuelSubsystem {

// --- the linked driver ---------------------------------------------------------

void TPortpackPort::SetCallbacks(PortpackCallback sent, PortpackCallback received, void* user) {
    ::SetCallbacks(sent, received, user);
}
// The leading :: selects the driver's global function; without it the name would resolve to this
// method and call itself.
void TPortpackPort::EnableLog(int on) { ::EnableLog(on); }
int TPortpackPort::Add(int comPort, int speedDivisor, int flags) { return ::Add(comPort, speedDivisor, flags); }
int TPortpackPort::Send(int port, const void* data, int len, int framed) { return ::Send(port, data, len, framed); }
int TPortpackPort::Rec(void* buf, int size, int* len, int port) { return ::Rec(buf, size, len, port); }
void TPortpackPort::Close() { ::Close(); }
void TPortpackPort::SetDumpFilter(PortpackDumpFilter filter, void* user) { ::SetDumpFilter(filter, user); }

// Works in place on the driver's buffer. The first two bytes, code and channel, are left as they
// are; masking covers the body from byte 2 on.
int MaskSecretPayload(int, unsigned char* payload, int length, void*) {
    // The automat's card request coming in, a sale record going out (the
    // automat's acknowledgement of one is 4 bytes and holds no card).
    if (length < 2 || (payload[0] != AutomatCodeState && payload[0] != AutomatCodeSale)) return 0;
    const std::vector<uint8_t> masked = payload[0] == AutomatCodeState ? MaskStateReport(payload + 2, length - 2)
                                                                       : MaskSaleRecord(payload + 2, length - 2);
    // An empty result, or one equal to the original bytes, counts as nothing masked, so 0 is
    // returned and the payload stays untouched.
    if (masked.empty() || std::memcmp(masked.data(), payload + 2, masked.size()) == 0) return 0;
    std::memcpy(payload + 2, masked.data(), masked.size());
    return 1;
}

// --- threads -------------------------------------------------------------------

bool TControllerSender::DoWork() {
    link_.SendStep(port_);
    return true;
}

// The wait between two frames when no answer wakes the sender earlier; a zero or negative setting
// falls back to 3000.
int32_t TControllerSender::WaitTime() {
    const int32_t ms = GetFuelSettings().SendControllerTimeout;
    return ms > 0 ? ms : 3000;
}

// Runs in the driver's callback, so it just records the port and wakes the receiver. Port 3 sets
// bit 2 (mask 4); ports outside 1 to 32 have no bit and are ignored.
void TControllerReceiver::MarkPort(int port) {
    if (port < 1 || port > 32) return;
    Lock();
    mask_ |= 1u << (port - 1);
    Unlock();
    Wake();
}

// Takes one marked port per pass, lowest first, until the mask is empty. The lock is released
// before ReceiveStep, so the callback can mark further ports while a frame is being handled.
bool TControllerReceiver::DoWork() {
    for (;;) {
        int port = 0;
        Lock();
        // With mask 0x24 the loop stops at index 2, clears that bit and adds one: port 3. Port 0
        // is left to mean that nothing was marked.
        if (mask_ != 0) {
            while (!(mask_ & (1u << port))) ++port;
            mask_ &= ~(1u << port);
            ++port;
        }
        Unlock();
        if (port == 0) return true;
        link_.ReceiveStep(port);
    }
}

// --- controller ----------------------------------------------------------------

TFuelController::TFuelController(TFuelSubsystem& model, std::unique_ptr<TPortpackPort> port)
    : model_(model), port_(port ? std::move(port) : std::make_unique<TPortpackPort>()) {}

// The driver is closed and its callbacks withdrawn while receiver_ still exists, because
// OnPortpackReceived reaches through it.
TFuelController::~TFuelController() {
    if (started_) {
        port_->Close();
        port_->SetCallbacks(nullptr, nullptr, nullptr);
        port_->SetDumpFilter(nullptr, nullptr);
    }
    // The receiver wakes the senders: it stops first.
    if (receiver_) receiver_->StopAndWait();
    // Clearing the list runs the sender destructors, which wait for their threads; port_ and log_,
    // used by a step still running, are alive until then.
    senders_.clear();
    receiver_.reset();
    // Writes the entries that the last steps of the threads left in memory.
    log_.Flush();
}

// Falls back to 16 for a setting of zero or less, which also keeps the channel arithmetic from
// dividing by zero.
int32_t TFuelController::ChannelsPerController() const {
    const int32_t k = GetFuelSettings().ChannelsPerController;
    return k > 0 ? k : 16;
}

// Slots made earlier receive the pointer here, later ones when they are created. The services are
// not owned and must outlive their use by the slots.
void TFuelController::SetAutomatServices(TAutomatServices* services) {
    TFuelLockGuard guard;
    services_ = services;
    for (auto& [pump, command] : pumpCommands_) command->Services = services;
    for (auto& [automat, command] : automatCommands_) command->Services = services;
}

// Callers such as QueuePumpCommand already hold the guard when it is taken again here, so the fuel
// lock has to be re-entrant. The map holds pointers, so a returned reference stays valid when
// further slots are added.
TPumpCommand& TFuelController::PumpCommand(TPump& pump) {
    TFuelLockGuard guard;
    std::unique_ptr<TPumpCommand>& slot = pumpCommands_[&pump];
    if (!slot) {
        slot = std::make_unique<TPumpCommand>(pump);
        slot->Services = services_;
    }
    return *slot;
}

TPumpAutomatCommand& TFuelController::AutomatCommand(TPumpAutomat& automat) {
    TFuelLockGuard guard;
    std::unique_ptr<TPumpAutomatCommand>& slot = automatCommands_[&automat];
    if (!slot) {
        slot = std::make_unique<TPumpAutomatCommand>(automat);
        slot->Services = services_;
        // The automat slot writes its own log entries through this pointer; pump frames are logged
        // by WriteControllerLog.
        slot->Log = &log_;
    }
    return *slot;
}

// A second call does nothing. Kept work is settled before the callbacks are registered, so no
// answer can reach a slot whose state is not restored yet.
void TFuelController::Start() {
    if (started_) return;
    started_ = true;
    SettleKept();
    const TFuelSettings& settings = GetFuelSettings();
    log_.LogCount = settings.LogCount;
    // The object itself goes along as user data; OnPortpackReceived casts it back.
    port_->SetCallbacks(nullptr, &TFuelController::OnPortpackReceived, this);
    port_->SetDumpFilter(&MaskSecretPayload, nullptr);
    port_->EnableLog(settings.LogEnabled ? 1 : 0);
    receiver_ = std::make_unique<TControllerReceiver>(*this);
    for (const std::string& entry : settings.ControllerCom) {
        int com = 0;
        // The whole entry must be consumed: "3" is accepted, while "3x", " 3" and an empty entry
        // are refused.
        const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), com);
        if (ec != std::errc() || end != entry.data() + entry.size()) {
            // One bad entry must not leave the other controllers without
            // their answers: it is skipped and said.
            LogFuelError("TFuelController.Start", "ControllerCom entry \"" + entry + "\" is not a port number");
            continue;
        }
        // 9600 baud, framed, no handshake, no sequence byte; a port that
        // fails to open keeps its index, so sender i serves the i-th port.
        port_->Add(com, 12, PORTPACK_NO_SEQUENCE);
        // A skipped entry uses up no index: entries "4", "x", "7" give senders for ports 1 and 2.
        senders_.push_back(std::make_unique<TControllerSender>(*this, static_cast<int>(senders_.size()) + 1));
    }
    // Resumed once the list is complete, since ReceiveStep walks senders_ without a lock.
    for (auto& sender : senders_) sender->Resume();
    receiver_->Resume();
}

void TFuelController::SettleKept() {
    // What a stopped program left half-done is finished before any answer
    // of the controllers is taken: the fillings first (a booked one drops
    // its automat order), then the automat bookings still open.
    TFuelLockGuard guard;
    // The try block sits inside the loop, so a pump whose kept filling fails is logged and the
    // next ones still get their turn.
    for (TPump* pump : model_.Pumps()) {
        try {
            PumpCommand(*pump).SettleKept();
        } catch (const std::exception& e) {
            LogFuelError("TFuelController.SettleKept", "pump " + std::to_string(pump->Number()) + ": " + e.what());
        }
    }
    // Services set after Start do not get this call, because SetAutomatServices does not repeat
    // it.
    if (services_) {
        try {
            services_->SettleKept();
        } catch (const std::exception& e) {
            LogFuelError("TFuelController.SettleKept", e.what());
        }
    }
}

// A callback can arrive after registration but before Start has created the receiver; the null
// test drops it.
void TFuelController::OnPortpackReceived(int port, void* user) {
    auto* link = static_cast<TFuelController*>(user);
    if (link && link->receiver_) link->receiver_->MarkPort(port);
}

// The other kinds hand the completion to the slot, which calls it when the command ends; if they
// return false it is dropped uncalled.
bool TFuelController::QueuePumpCommand(TPump& pump, TPumpCommandKind kind, TPumpCompletion done) {
    TFuelLockGuard guard;
    TPumpCommand& command = PumpCommand(pump);
    switch (kind) {
        case TPumpCommandKind::AuthoriseOrder: {
            // AuthoriseOrder takes no completion, so it is called at once: PumpResultAnswered here
            // means that the order was queued, not that the controller replied.
            const bool ok = command.AuthoriseOrder();
            if (done) done(ok ? PumpResultAnswered : PumpResultCancelled);
            return ok;
        }
        case TPumpCommandKind::StopPump: return command.StopPump(std::move(done));
        case TPumpCommandKind::ReadTotals: return command.ReadTotals(std::move(done));
        case TPumpCommandKind::SendPrices: return command.SendPrices(std::move(done));
    }
    return false;
}

// Lets the devices of the port bid through SelectNext, which overwrites bestCode and bestCount
// when a slot wins; the last winner gets the frame.
int TFuelController::BuildControllerFrame(int port, uint8_t* frame) {
    TFuelLockGuard guard;
    const int32_t k = ChannelsPerController();
    TPumpsList& pumps = model_.Pumps();
    TPumpAutomatsList& automats = model_.Automats();
    uint8_t bestCode = 0;
    int32_t bestCount = -1;
    TPump* chosenPump = nullptr;
    TPumpAutomat* chosenAutomat = nullptr;
    // Channels pair as 1 with 2 and 3 with 4. While the partner pump awaits an answer, the device
    // is passed over without bidding, so its counter does not advance in that round.
    auto partnerFree = [&](int32_t c) {
        TPump* partner = FindPumpByChannel(pumps, PartnerChannel(c));
        return !partner || PumpCommand(*partner).WaitState() == 0;
    };
    for (int i = pumps.Count() - 1; i >= 0; --i) {
        TPump* pump = pumps.Get(i);
        const int32_t c = pump->Channel();
        if (c <= 0 || ControllerOfChannel(c, k) != port || !partnerFree(c)) continue;
        if (PumpCommand(*pump).SelectNext(bestCode, bestCount)) chosenPump = pump;
    }
    // Automats bid against the best pump's values. A win clears chosenPump, which is tested first
    // below.
    for (int i = automats.Count() - 1; i >= 0; --i) {
        TPumpAutomat* automat = automats.Get(i);
        const int32_t c = automat->Channel;
        if (c <= 0 || ControllerOfChannel(c, k) != port || !partnerFree(c)) continue;
        if (AutomatCommand(*automat).SelectNext(bestCode, bestCount)) {
            chosenAutomat = automat;
            chosenPump = nullptr;
        }
    }
    if (chosenPump) {
        TPumpCommand& command = PumpCommand(*chosenPump);
        const int n = command.Length();
        // A bestCode of 0 means no command is queued and goes out as a plain poll. MarkSent still
        // receives the 0, to tell that poll from a poll queued as a command.
        frame[0] = bestCode != 0 ? bestCode : static_cast<uint8_t>(PumpCodePoll);
        frame[1] = static_cast<uint8_t>(chosenPump->Channel());
        if (n > 0) std::memcpy(frame + 2, command.Payload(), static_cast<size_t>(n));
        command.MarkSent(bestCode);
        if (frame[0] != PumpCodeNothing) WriteControllerLog(frame[0], chosenPump->Channel(), frame + 2, n, true);
        return n;
    }
    if (chosenAutomat) {
        TPumpAutomatCommand& command = AutomatCommand(*chosenAutomat);
        const int n = command.Length();
        frame[0] = bestCode != 0 ? bestCode : static_cast<uint8_t>(AutomatCodePoll);
        frame[1] = static_cast<uint8_t>(chosenAutomat->Channel);
        if (n > 0) std::memcpy(frame + 2, command.Data(), static_cast<size_t>(n));
        command.MarkSent(bestCode);
        command.LogSent(chosenAutomat->Channel, frame[0], frame + 2, n);
        return n;
    }
    // No device may be served: this code with channel 0 is what SendStep recognises as an idle
    // frame.
    frame[0] = PumpCodeNothing;
    frame[1] = 0;
    return 0;
}

// The lock was released between building and sending, so the device is looked up again by its
// station channel.
void TFuelController::SendRefused(int32_t stationChannel) {
    TFuelLockGuard guard;
    if (TPump* pump = FindPumpByChannel(model_.Pumps(), stationChannel))
        PumpCommand(*pump).SendRefused();
    else if (TPumpAutomat* automat = FindAutomatByChannel(model_.Automats(), stationChannel))
        AutomatCommand(*automat).SendRefused();
}

void TFuelController::SendStep(int port) {
    uint8_t frame[kFrameSize];
    const int n = BuildControllerFrame(port, frame);
    // Saved before the byte is overwritten with the local channel. With 16 channels per
    // controller, station channel 18 is local channel 1 on port 2, and StationChannel turns it
    // back: 1 + 16 * 1 + 1 = 18.
    const int32_t station = frame[1];
    const bool nothing = frame[0] == PumpCodeNothing && station == 0;
    frame[1] = static_cast<uint8_t>(LocalChannel(station, ChannelsPerController()));
    const int result = port_->Send(port, frame, n + 2, 1);
    // A frame the driver did not take never reached the controller: the
    // device is not waiting for an answer, and its command (a STOP above
    // all) goes out at the next selection.
    if (result != PORTPACK_OK && !nothing) SendRefused(station);
    log_.Flush();
}

void TFuelController::ReceiveStep(int port) {
    uint8_t buffer[kFrameSize];
    int length = 0;
    if (port_->Rec(buffer, sizeof buffer, &length, port) >= 1 && length > 0 && length <= kFrameSize)
        HandleFrame(port, buffer, length);
    log_.Flush();
    // The sender is woken even if nothing usable was read, so the port goes on without waiting out
    // its period.
    for (auto& sender : senders_)
        if (sender->Port() == port) sender->Wake();
}

// Exceptions from the slots end here, so one bad answer does not end the receiver's loop.
void TFuelController::HandleFrame(int port, const uint8_t* frame, int length) {
    if (length < 2) return;   // shorter than its header
    try {
        TFuelLockGuard guard;
        const int32_t station = StationChannel(port, frame[1], ChannelsPerController());
        if (TPump* pump = FindPumpByChannel(model_.Pumps(), station)) {
            WriteControllerLog(frame[0], station, frame + 2, length - 2, false);
            PumpCommand(*pump).OnResponse(frame[0], frame + 2, length - 2);
        } else if (TPumpAutomat* automat = FindAutomatByChannel(model_.Automats(), station)) {
            TPumpAutomatCommand& command = AutomatCommand(*automat);
            command.LogReceived(frame[1], frame[0], frame + 2, length - 2);
            command.OnResponse(frame[0], frame + 2, length - 2);
        }
    } catch (const std::exception& e) {
        LogFuelError("TControllerReceiver.Step", e.what());
    } catch (...) {
    }
}

// The dump puts the local channel before the code, the reverse of the frame's own order, while the
// header shows the station channel.
void TFuelController::WriteControllerLog(uint8_t code, int32_t stationChannel, const uint8_t* payload, int length,
                                         bool sent) {
    if (!GetFuelSettings().PumpLogEnabled || code == PumpCodeNothing) return;
    std::vector<uint8_t> bytes{static_cast<uint8_t>(LocalChannel(stationChannel, ChannelsPerController())), code};
    if (length > 0) bytes.insert(bytes.end(), payload, payload + length);
    char header[96];
    std::snprintf(header, sizeof header, "%s %s %2.2d %s %2.2d", sent ? " SEND : " : " REC  : ", "Kolonka",
                  stationChannel, "komanda", code);
    // One stamp serves the whole frame: a dump of 40 bytes becomes two entries with the same time.
    const TLogStamp stamp = LogStampNow();
    for (const std::string& line : HexLines(bytes.data(), static_cast<int>(bytes.size())))
        log_.AddController(stamp.day, stamp.time + " " + header + "\r\n" + line + "\r\n");
}

}  // namespace FuelSubsystem
