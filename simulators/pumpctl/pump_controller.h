#pragma once
// A pump controller as the cash desk meets it on a serial port: framed
// packets (AA, length, payload, complement checksum), each good one
// acknowledged with 5A and then answered, a bad one refused with A5. The
// payload of a packet is a controller frame: code, local channel, data.
//
// Pump channels go through the states the desk expects (1 idle, 2 nozzle
// up, 3 authorised, 4 filling, 5 finished), take presets and price
// downloads, stops, totals reads and closes, and fill when told to (Tick).
// Everything the host sends is recorded. A script drives the pumps and
// injects faults; the same lines serve tests and the demo (on stdin):
//
//   lift CH NOZZLE       the nozzle (index from 0) of channel CH is lifted
//   hangup CH            the nozzle is hung up
//   fill CH LITRES       the authorised pump pours that much (up to its limit)
//   finish CH            the filling ends where it is
//   status CH CODE       the next answer on CH is a status answer 7 with CODE
//   badbcd CH            the next filling status of CH carries a bad digit
//   short CH             the next filling status of CH is a byte short
//   stray CH CODE        an answer with CODE is sent for CH without a request
//   silence N            the next N packets get no ACK and no answer
//   nak N                the next N packets are refused with A5
//   truncate             the next answer packet is cut short
//
// The program (main.cpp) also knows "report": it prints every pump's state and
// the totals of its nozzles, as the controller's own display would show them.
//
// A channel can be an automat (an unattended payment terminal) instead:
//
//   automat CH           channel CH is an automat (idle, state 0)
//   choose CH PUMP       the driver chose a pump at the automat (state 2)
//   card CH PUMP TANK HH..   a card was presented (state 3; the card request bytes in hex)
//   present CH PUMP TANK KIND CARD PIN [SUM]
//                        a driver presents a card (kind 0 credit, 1 local) and
//                        its PIN, asking for PUMP and TANK (state 3)
//   mute CH N            the automat answers none of the next N frames
//   repeat CH            its next sale record acknowledgement comes twice
//   idle CH              the automat is idle again (state 0)
//   turnover CH PAY LITRES SUM [TANK]   a line of the turnover the automat
//                        reports for every tank, or only for that tank
//
// Automats answer the poll ('0') with their state report (48), go idle when
// the authorisation result (49) comes, acknowledge
// sale and Z records with their numbers (50, 52), report the turnover (51)
// and the working time (66), and acknowledge every other command with its
// own code. What they were sent is recorded like every frame.
//
// Money has 2 decimals, volumes 3, prices 3; numbers on the wire are packed
// BCD, low digit in the low nibble, least significant byte first.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pumpctl {

using Bytes = std::vector<std::uint8_t>;

// value scaled to whole units, width bytes; the lowest digits win.
Bytes PackBcd(std::int64_t value, int width);
// -1 when a nibble is not a decimal digit.
std::int64_t UnpackBcd(const std::uint8_t* bytes, int width);

struct Pump {
    int state = 1;
    int nozzle = 0;               // index in use
    std::int64_t volume = 0;      // this filling, thousandths of a litre
    std::int64_t sum = 0;         // this filling, cents
    std::int64_t limitVolume = 0; // of the preset
    std::int64_t limitSum = 0;
    std::map<int, std::int64_t> prices;        // nozzle index -> price, thousandths
    std::map<int, std::int64_t> totalVolume;   // nozzle index -> litres total, thousandths
    std::map<int, std::int64_t> totalMoney;    // nozzle index -> cents total
    std::optional<int> nextStatus;
    bool badBcd = false;
    bool shortStatus = false;

    // An automat on this channel.
    bool automat = false;
    int automatState = 0;
    int errorBits = 0;
    int chosenPump = 0;
    int cardTank = 0;
    Bytes cardRequest;
    Bytes turnover;               // 9-byte lines of every tank
    std::map<int, Bytes> tankTurnover;   // tank -> its own 9-byte lines
    Bytes workTime{8, 0, 0, 20, 0, 0};
    std::vector<int> authResults; // what command 49 said, in order
    std::vector<Bytes> saleRecords; // the sale records (50) the automat was sent
    int mute = 0;
    bool repeatAck = false;
};

// A filling the host closed (command 12 on a finished pump): what the
// controller counted into its totals.
struct ClosedFilling {
    int channel = 0;
    int nozzle = 0;
    std::int64_t volume = 0;   // thousandths of a litre
    std::int64_t sum = 0;      // cents
};

// What the port does with one packet.
struct Reply {
    bool ack = true;             // 5A; false with nak: A5; neither: silence
    bool nak = false;
    std::optional<Bytes> answer; // a framed answer packet
};

class Controller {
public:
    // Station channels 1..channels map to local channels 0..channels-1.
    explicit Controller(int channels = 16);

    // One packet as it came off the line.
    Reply OnPacket(const Bytes& packet);
    // One controller frame (code, local channel, data): the answer frame or none.
    std::optional<Bytes> OnFrame(const Bytes& frame);
    // A script line; "" when it was understood, else why not.
    std::string Run(const std::string& line);
    // Unsolicited answer packets the script asked for, taken once.
    std::vector<Bytes> TakeStray();
    // The fillings closed since the last call, in order, taken once.
    std::vector<ClosedFilling> TakeClosed();

    // Every frame the host sent, in order.
    std::vector<Bytes> Received();
    Pump PumpAt(int localChannel);

private:
    std::optional<Bytes> Answer(int code, int channel, Pump& pump, const Bytes& data);
    std::optional<Bytes> AutomatAnswer(int code, int channel, Pump& automat, const Bytes& data);
    Bytes FillingStatus(int channel, Pump& pump);
    void Pour(Pump& pump, std::int64_t volume);

    std::mutex lock_;
    int channels_;
    std::map<int, Pump> pumps_;
    std::vector<Bytes> received_;
    std::vector<Bytes> stray_;
    std::vector<ClosedFilling> closed_;
    int silence_ = 0;
    int nak_ = 0;
    bool truncate_ = false;
};

// AA, length, payload, checksum (no sequence byte).
Bytes FramePacket(const Bytes& payload);

// Takes whole packets off the front of a byte stream; bytes before a start
// byte are dropped. A packet whose checksum is wrong is still returned (the
// port refuses it).
class PacketReader {
public:
    void Feed(const std::uint8_t* data, std::size_t n);
    std::optional<Bytes> Next();
    static bool ChecksumOk(const Bytes& packet);

private:
    Bytes buffer_;
};

}  // namespace pumpctl
