/*
 * Plays the pump controller's side of the serial protocol in memory, with no I/O of its own. Bytes
 * fed to the reader come out as whole packets; each one passes fault injection and the checksum,
 * is stripped to a frame, recorded, and answered from the state of its channel, either a pump or
 * an automat. Script lines change that same state from the other side, so a command's effect
 * depends on what the script did before it. One mutex guards the state shared by both paths.
 * Closed fillings and unsolicited packets collect in queues that the caller empties.
 */
#include "simulators/pumpctl/pump_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace pumpctl {

// Takes two digits a turn from the low end, so 12345 in 4 bytes becomes 45 23 01 00. Digits beyond
// twice the width are dropped, and a negative value is packed as zero.
Bytes PackBcd(std::int64_t value, int width) {
    Bytes out(static_cast<size_t>(width), 0);
    if (value < 0) value = 0;
    for (int i = 0; i < width; ++i) {
        const int low = static_cast<int>(value % 10);
        value /= 10;
        const int high = static_cast<int>(value % 10);
        value /= 10;
        out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

// Starts at the last byte, the most significant one: 45 23 01 00 grows through 0, 1 and 123 to
// 12345.
std::int64_t UnpackBcd(const std::uint8_t* bytes, int width) {
    std::int64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        const int high = bytes[i] >> 4, low = bytes[i] & 15;
        if (high > 9 || low > 9) return -1;
        value = value * 100 + high * 10 + low;
    }
    return value;
}

// The length counts the payload and the checksum, but not the start byte or itself. Payload 0C 03
// gives AA 03 0C 03, whose sum is BC, so the checksum is its complement 43.
Bytes FramePacket(const Bytes& payload) {
    Bytes p{0xAA, static_cast<std::uint8_t>(payload.size() + 1)};
    p.insert(p.end(), payload.begin(), payload.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : p) sum = static_cast<std::uint8_t>(sum + b);
    p.push_back(static_cast<std::uint8_t>(~sum));
    return p;
}

void PacketReader::Feed(const std::uint8_t* data, std::size_t n) { buffer_.insert(buffer_.end(), data, data + n); }

// Returns nothing while a packet is incomplete and keeps its bytes, so a later Feed can finish it.
// Call it repeatedly after each Feed, since one read may bring several packets.
std::optional<Bytes> PacketReader::Next() {
    const auto start = std::find(buffer_.begin(), buffer_.end(), 0xAA);
    buffer_.erase(buffer_.begin(), start);
    if (buffer_.size() < 2) return std::nullopt;
    // Start byte and length byte, plus what the length counts: AA 03 0C 03 43 is 2 + 3 = 5 bytes.
    const size_t total = 2u + buffer_[1];
    if (buffer_[1] == 0) {   // a length that holds not even the checksum: not a packet
        // Only the start byte goes, so the search resumes right behind it and a real packet
        // following there is still found.
        buffer_.erase(buffer_.begin());
        return Next();
    }
    if (buffer_.size() < total) return std::nullopt;
    Bytes packet(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    return packet;
}

// The checksum is the complement of the sum of the bytes before it, and a byte plus its complement
// is FF, so an intact packet adds up to FF.
bool PacketReader::ChecksumOk(const Bytes& packet) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : packet) sum = static_cast<std::uint8_t>(sum + b);
    return sum == 0xFF;
}

Controller::Controller(int channels) : channels_(channels) {}

std::vector<Bytes> Controller::Received() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
}

// Hands out a copy made under the lock, so the caller sees one consistent moment and cannot change
// the pump through it. A channel not used before is created in its default state.
Pump Controller::PumpAt(int channel) {
    std::lock_guard<std::mutex> g(lock_);
    return pumps_[channel];
}

std::vector<ClosedFilling> Controller::TakeClosed() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<ClosedFilling> out;
    // The swap leaves the member empty while the lock is held, so no filling is handed out twice
    // or lost between two calls.
    out.swap(closed_);
    return out;
}

std::vector<Bytes> Controller::TakeStray() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Bytes> out;
    out.swap(stray_);
    return out;
}

Reply Controller::OnPacket(const Bytes& packet) {
    Reply r;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Silence goes before refusal: a silenced packet does not use up the nak count. Neither
        // kind reaches OnFrame, so neither is recorded or changes a pump.
        if (silence_ > 0) {
            --silence_;
            r.ack = false;
            return r;
        }
        if (nak_ > 0 || !PacketReader::ChecksumOk(packet)) {
            if (nak_ > 0) --nak_;
            r.ack = false;
            r.nak = true;
            return r;
        }
    }
    const Bytes frame(packet.begin() + 2, packet.end() - 1);
    // The lock has been released by here because OnFrame takes it itself, and a std::mutex must
    // not be locked twice by one thread.
    std::optional<Bytes> answer = OnFrame(frame);
    if (answer) {
        Bytes p = FramePacket(*answer);
        std::lock_guard<std::mutex> g(lock_);
        // The flag waits for a packet that really has an answer. Two bytes are cut after framing,
        // so the length byte still promises the whole packet and the receiver is left waiting for
        // the rest.
        if (truncate_) {
            truncate_ = false;
            p.resize(p.size() > 3 ? p.size() - 2 : p.size());
        }
        r.answer = p;
    }
    return r;
}

// Builds 12 bytes: code, channel, state, nozzle, then 4 of money and 4 of volume. The two fault
// flags are cleared as they are used, so each spoils one status only, be it an answer or a stray.
Bytes Controller::FillingStatus(int channel, Pump& p) {
    Bytes out{13, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(p.state),
              static_cast<std::uint8_t>(p.nozzle)};
    const Bytes sum = PackBcd(p.sum, 4);
    Bytes volume = PackBcd(p.volume, 4);
    if (p.badBcd) {
        // Neither nibble of FA is a decimal digit, so the volume cannot be read as BCD.
        volume[0] = 0xFA;
        p.badBcd = false;
    }
    out.insert(out.end(), sum.begin(), sum.end());
    out.insert(out.end(), volume.begin(), volume.end());
    if (p.shortStatus) {
        out.pop_back();
        p.shortStatus = false;
    }
    return out;
}

// Adds to the filling only what the preset leaves room for, then recomputes the sum from the whole
// volume so that rounding errors do not add up over many small pours. Does nothing unless the pump
// is authorised or filling.
void Controller::Pour(Pump& p, std::int64_t volume) {
    if (p.state != 3 && p.state != 4) return;
    std::int64_t room = p.limitVolume > 0 ? p.limitVolume - p.volume : volume;
    const std::int64_t price = p.prices[p.nozzle];
    // Without a price no volume can reach a sum limit, and the division below would be by zero.
    if (p.limitSum > 0 && price > 0) {
        // the most litres (thousandths) whose rounded sum stays within the limit
        const std::int64_t bySum = ((p.limitSum + 1) * 10000 - 5001) / price;
        // With a limit of 1000 cents and a price of 1500, bySum is 10004999 / 1500 = 6669: that
        // volume rounds to 1000 cents, while 6670 would round to 1001.
        room = std::min(room, bySum - p.volume);
    }
    const std::int64_t poured = std::max<std::int64_t>(0, std::min(volume, room));
    p.volume += poured;
    // Thousandths times thousandths are millionths; 10000 of them make a cent, and adding 5000
    // rounds half up.
    p.sum = (p.volume * price + 5000) / 10000;
    p.state = 4;
    // The last test catches sum limits that cannot be met exactly. At price 20000 and a limit of 5
    // cents, 2 thousandths cost 4 cents and 3 would cost 6, so the pump would otherwise stay in
    // state 4 with no room left.
    if ((p.limitVolume > 0 && p.volume >= p.limitVolume) || (p.limitSum > 0 && p.sum >= p.limitSum) || poured < volume)
        p.state = 5;
}

// Chooses the reply for one frame and applies the command to the pump. The caller must hold the
// lock.
std::optional<Bytes> Controller::Answer(int code, int channel, Pump& p, const Bytes& data) {
    const auto ch = static_cast<std::uint8_t>(channel);
    // A scripted status replaces the command altogether: it is answered once with code 7 and has
    // no effect on the pump. This comes before the mute test, so it also answers for a muted
    // automat.
    if (p.nextStatus) {
        const int status = *p.nextStatus;
        p.nextStatus.reset();
        return Bytes{7, ch, static_cast<std::uint8_t>(status)};
    }
    if (p.automat && p.mute > 0) {
        --p.mute;
        return std::nullopt;
    }
    if (p.automat) return AutomatAnswer(code, channel, p, data);
    switch (code) {
        case 2: {
            if (data.size() < 8) return Bytes{7, ch, 6};
            const std::int64_t sum = UnpackBcd(data.data(), 4);
            const std::int64_t volume = UnpackBcd(data.data() + 4, 4);
            // Entries of 5 bytes follow the two limits: nozzle index, then price. An incomplete
            // last entry is ignored, and a price with a bad digit leaves the old one in place.
            for (size_t k = 8; k + 5 <= data.size(); k += 5) {
                const std::int64_t price = UnpackBcd(data.data() + k + 1, 4);
                if (price >= 0) p.prices[data[k]] = price;
            }
            if (sum > 0 || volume > 0) {   // a preset, not a price download
                p.limitSum = sum;
                p.limitVolume = volume;
                // Authorises only if a nozzle is up and it is the one named in the first price
                // entry; the reply is the same either way.
                if (p.state == 2 && data.size() >= 9 && data[8] == p.nozzle) p.state = 3;
            }
            return Bytes{2, ch};
        }
        case 4:
            // An authorised pump that has poured nothing also ends as finished, so it still needs
            // command 12 to become idle.
            if (p.state == 3 || p.state == 4) p.state = 5;
            return Bytes{4, ch};
        case 9: {
            Bytes out{9, ch};
            // Each set bit asks for one nozzle and adds 11 bytes: mask 05 returns nozzles 0 and 2.
            // One that has not poured reports zeros.
            const int mask = data.empty() ? 0 : data[0];
            for (int i = 0; i < 8; ++i) {
                if (!(mask & (1 << i))) continue;
                out.push_back(static_cast<std::uint8_t>(i));
                const Bytes v = PackBcd(p.totalVolume[i], 5), m = PackBcd(p.totalMoney[i], 5);
                out.insert(out.end(), v.begin(), v.end());
                out.insert(out.end(), m.begin(), m.end());
            }
            return out;
        }
        case 12:
            // Only a finished filling is counted. The first close makes the pump idle, so a
            // repeated one is acknowledged without adding to the totals again.
            if (p.state == 5) {
                p.totalVolume[p.nozzle] += p.volume;
                p.totalMoney[p.nozzle] += p.sum;
                closed_.push_back({channel, p.nozzle, p.volume, p.sum});
                p.volume = p.sum = p.limitVolume = p.limitSum = 0;
                p.state = 1;
            }
            return Bytes{12, ch};
        case 13:
            return FillingStatus(channel, p);
        case 14:
            return Bytes{14, ch};
        default:
            return std::nullopt;   // 5: nothing to send; others: no such command
    }
}

std::optional<Bytes> Controller::AutomatAnswer(int code, int channel, Pump& a, const Bytes& data) {
    const auto ch = static_cast<std::uint8_t>(channel);
    // Copies four bytes as they stand, without converting them; those beyond the end of the data
    // stay zero.
    auto le32 = [&](size_t at) {
        Bytes out(4, 0);
        for (size_t i = 0; i < 4 && at + i < data.size(); ++i) out[i] = data[at + i];
        return out;
    };
    switch (code) {
        case 0x30: {
            Bytes out{48, ch, static_cast<std::uint8_t>(a.errorBits), static_cast<std::uint8_t>(a.automatState),
                      static_cast<std::uint8_t>(a.chosenPump), static_cast<std::uint8_t>(a.cardTank)};
            if (a.automatState == 3) out.insert(out.end(), a.cardRequest.begin(), a.cardRequest.end());
            return out;
        }
        case 49:
            // The driver has the answer: the automat waits for the next one.
            if (!data.empty()) a.authResults.push_back(data[0]);
            a.automatState = 0;
            a.cardRequest.clear();
            return Bytes{49, ch};
        case 50: {   // the sale record's number, bytes 21..24
            Bytes out{50, ch};
            const Bytes n = le32(21);
            out.insert(out.end(), n.begin(), n.end());
            a.saleRecords.push_back(data);
            // The same acknowledgement is queued as a stray packet, so it goes out a second time
            // when the caller collects the strays.
            if (a.repeatAck) {
                a.repeatAck = false;
                stray_.push_back(FramePacket(out));
            }
            return out;
        }
        case 52: {   // four unused bytes, then the Z record's number
            Bytes out{52, ch, 0, 0, 0, 0};
            const Bytes n = le32(4);
            out.insert(out.end(), n.begin(), n.end());
            return out;
        }
        case 51: {
            // Two bytes the desk does not read, then the lines of the tank asked for.
            Bytes out{51, ch, 0, 0};
            out.insert(out.end(), a.turnover.begin(), a.turnover.end());
            if (!data.empty()) {
                // Uses find, not the index operator, so asking for an unknown tank does not add an
                // empty entry.
                const auto tank = a.tankTurnover.find(data[0]);
                if (tank != a.tankTurnover.end()) out.insert(out.end(), tank->second.begin(), tank->second.end());
            }
            return out;
        }
        case 65:
            if (data.size() >= 6) a.workTime.assign(data.begin(), data.begin() + 6);
            return Bytes{65, ch};
        case 66: {
            Bytes out{66, ch};
            out.insert(out.end(), a.workTime.begin(), a.workTime.end());
            return out;
        }
        case 5:
            return std::nullopt;
        default:
            return Bytes{static_cast<std::uint8_t>(code), ch};
    }
}

std::optional<Bytes> Controller::OnFrame(const Bytes& frame) {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before any check, so short frames and those for foreign channels are kept too.
    received_.push_back(frame);
    if (frame.size() < 2) return std::nullopt;
    const int code = frame[0];
    const int channel = frame[1];
    if (channel >= channels_) return std::nullopt;   // 05 FF and strangers get no answer
    return Answer(code, channel, pumps_[channel], Bytes(frame.begin() + 2, frame.end()));
}

// Tests the word before reading its arguments, so a line's numbers are consumed only by the
// command that matches. A known word with an unreadable number falls through to an error at the
// end.
std::string Controller::Run(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') return "";
    std::lock_guard<std::mutex> g(lock_);
    auto channel = [&](int& ch) {
        if (!(in >> ch) || ch < 0 || ch >= channels_) return false;
        return true;
    };
    int ch = 0, n = 0;
    // These three concern the whole port and must come before the channel is read, as their lines
    // name none.
    if (word == "silence" && in >> n) return silence_ = n, "";
    if (word == "nak" && in >> n) return nak_ = n, "";
    if (word == "truncate") return truncate_ = true, "";
    if (!channel(ch)) return "bad channel in: " + line;
    Pump& p = pumps_[ch];
    double litres = 0;
    if (word == "automat") return p.automat = true, "";
    if (word == "idle") return p.automatState = 0, "";
    if (word == "choose" && in >> n) {
        p.automatState = 2;
        p.chosenPump = n;
        return "";
    }
    int tank = 0;
    if (word == "present" && in >> n >> tank) {
        // Card kind, card text and PIN as the driver gives them, and the sum
        // asked for (2 decimals) when there is one.
        int kind = 0;
        std::string card, pin, sum;
        if (!(in >> kind >> card >> pin) || card.size() > 44 || pin.size() != 4) return "bad card in: " + line;
        in >> sum;
        p.automatState = 3;
        p.chosenPump = n;
        p.cardTank = tank;
        // The request is the kind, the card text, a 1C separator, the sum if given, and the PIN. A
        // sum of 25.5 becomes 2550 cents, packed as 50 25 00 00.
        p.cardRequest.assign(1, static_cast<std::uint8_t>(kind));
        p.cardRequest.insert(p.cardRequest.end(), card.begin(), card.end());
        p.cardRequest.push_back(0x1C);
        if (!sum.empty()) {
            char* end = nullptr;
            const double value = std::strtod(sum.c_str(), &end);
            if (*end != '\0' || value < 0) return "bad sum in: " + line;
            const Bytes bcd = PackBcd(static_cast<std::int64_t>(value * 100 + 0.5), 4);
            p.cardRequest.insert(p.cardRequest.end(), bcd.begin(), bcd.end());
        }
        p.cardRequest.insert(p.cardRequest.end(), pin.begin(), pin.end());
        return "";
    }
    if (word == "mute" && in >> n) return p.mute = n, "";
    if (word == "repeat") return p.repeatAck = true, "";
    if (word == "card" && in >> n >> tank) {
        p.automatState = 3;
        p.chosenPump = n;
        p.cardTank = tank;
        p.cardRequest.clear();
        for (std::string hex; in >> hex;) {
            char* end = nullptr;
            const long b = std::strtol(hex.c_str(), &end, 16);
            if (*end != '\0' || b < 0 || b > 255) return "bad byte in: " + line;
            p.cardRequest.push_back(static_cast<std::uint8_t>(b));
        }
        return "";
    }
    double sum = 0;
    if (word == "turnover" && in >> n >> litres >> sum) {
        int forTank = 0;
        // Without a tank the read fails and forTank stays 0, which selects the lines reported for
        // every tank; a tank written out must fit the one byte of the request.
        if (in >> forTank && (forTank < 1 || forTank > 255)) return "bad tank in: " + line;
        Bytes& lines = forTank ? p.tankTurnover[forTank] : p.turnover;
        lines.push_back(static_cast<std::uint8_t>(n));
        // 10.5 litres become 10500, packed as 00 05 01 00. Rounding keeps a decimal fraction that
        // is stored slightly low from losing its last digit.
        const Bytes q = PackBcd(std::llround(litres * 1000), 4), m = PackBcd(std::llround(sum * 100), 4);
        lines.insert(lines.end(), q.begin(), q.end());
        lines.insert(lines.end(), m.begin(), m.end());
        return "";
    }
    if (word == "lift" && in >> n) {
        p.nozzle = n;
        if (p.state == 1) p.state = 2;
        return "";
    }
    if (word == "hangup") {
        // A pump already filling is not affected; it ends by a stop, by "finish" or at its limit.
        if (p.state == 2 || p.state == 3) p.state = 1;
        return "";
    }
    if (word == "fill" && in >> litres) {
        // Pour ignores pumps that are not authorised or filling, yet the line still counts as
        // understood.
        Pour(p, static_cast<std::int64_t>(std::llround(litres * 1000)));
        return "";
    }
    if (word == "finish") {
        if (p.state == 3 || p.state == 4) p.state = 5;
        return "";
    }
    if (word == "status" && in >> n) return p.nextStatus = n, "";
    if (word == "badbcd") return p.badBcd = true, "";
    if (word == "short") return p.shortStatus = true, "";
    if (word == "stray" && in >> n) {
        // Code 13 carries the pump's real status at this moment and uses up a pending badbcd or
        // short; other codes carry just the channel.
        stray_.push_back(FramePacket(n == 13 ? FillingStatus(ch, p) : Bytes{static_cast<std::uint8_t>(n),
                                                                              static_cast<std::uint8_t>(ch)}));
        return "";
    }
    return "unknown line: " + line;
}

}  // namespace pumpctl
