// Our stand-in for the credit client library. It serves a few fixture
// customers and gift cards from memory and logs every call to the file named
// by TILLANT_CREDIT_LOG (SaveSale with its record in hex). Card 3003 is the
// automat's customer, with a PIN. Switches:
//   TILLANT_CREDIT_FAIL_INIT=1      Initialize refuses (the module stays off)
//   TILLANT_CREDIT_SAVE_RESULT=n    SaveSale answers n (default 0)
//   TILLANT_CREDIT_DELAY_MS=n       GetInfoClient answers only after n ms
//   TILLANT_CREDIT_HOLD=path        GetInfoClient first logs "Hold lookup" and
//                                   waits on the pipe at path for a byte, or
//                                   for its writers to close it: a server that
//                                   answers when told
//   TILLANT_CREDIT_OFFLINE=1        TestConnection answers 0
// Built whole (libCreditClient.so) and without its optional export
// GetInfoBonusClient (libCreditClient-without-GetInfoBonusClient.so).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "creditclient.h"

// C linkage keeps the export names unmangled and default visibility keeps them in the dynamic
// symbol table, so a loader can find them by plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace cr = creditrecord;

namespace {

// Guards g_cards and keeps the calls that take it from overlapping. Those calls log while holding
// it, so Log must not lock it itself: the mutex is not recursive and the thread would block on
// itself.
std::mutex g_lock;

// An unset or empty variable gives def, while text that is no number gives 0 through atoi. The
// variable is read at each call, so a changed switch works without reloading.
int EnvInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : def;
}

void Log(const std::string& line) {
    const char* path = std::getenv("TILLANT_CREDIT_LOG");
    if (!path || !*path) return;
    // Opened and closed for each line, so a reader sees the line while the program is still
    // running.
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A field filled to its full width has no terminator, so the search stops at width. With width 4,
// "ab" plus a zero gives "ab", and "abcd" gives all four characters.
std::string Text(const uint8_t* p, int width) {
    const void* end = std::memchr(p, 0, static_cast<size_t>(width));
    return std::string(reinterpret_cast<const char*>(p),
                       end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - p) : static_cast<size_t>(width));
}
void PutText(uint8_t* p, int width, const std::string& s) {
    // Clearing the whole field first removes old bytes behind a shorter text. Text of full width
    // or more is cut to width and gets no terminator.
    std::memset(p, 0, static_cast<size_t>(width));
    std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(width)));
}
// Copies bytes because a record offset need not be aligned for T. T also fixes how many bytes are
// written: Put<double> with 500 writes a double, whereas a deduced int would fill only part of the
// field.
template <typename T>
void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
template <typename T>
T Get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct GiftCard {
    int32_t id;
    const char* number;
    double rest;
    bool active, sold;
};
// Sales and payments change these entries for as long as the library stays loaded, so the order of
// commands matters.
GiftCard g_cards[] = {{500, "GC500", 20.0, true, true}, {501, "GC501", 0.0, true, false}};

}  // namespace

EXPORT uint8_t Initialize(const char* address, int32_t port, int32_t connectTimeout, int32_t packetTimeout) {
    Log("Initialize " + std::string(address ? address : "") + " " + std::to_string(port) + " " +
        std::to_string(connectTimeout) + " " + std::to_string(packetTimeout));
    // Here 0 means success, the reverse of TestConnection, where 1 means reachable.
    return EnvInt("TILLANT_CREDIT_FAIL_INIT", 0) ? 1 : 0;
}

EXPORT uint8_t PrepareSale() { return 0; }
EXPORT uint8_t GetInfoCode() { return 0; }

EXPORT uint8_t TestConnection() { return EnvInt("TILLANT_CREDIT_OFFLINE", 0) ? 0 : 1; }

EXPORT uint8_t SaveSale(const uint8_t* record, int32_t length) {
    std::lock_guard<std::mutex> g(g_lock);
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (int32_t i = 0; i < length; ++i) {
        // High half first, two digits a byte: 0x3F is logged as "3f".
        hex += digits[record[i] >> 4];
        hex += digits[record[i] & 15];
    }
    Log("SaveSale " + std::to_string(length) + " " + hex);
    // Narrowed to one byte, so a configured 256 would be answered as 0.
    return static_cast<uint8_t>(EnvInt("TILLANT_CREDIT_SAVE_RESULT", 0));
}

// The buffer carries the request in and the reply out, so it must have room for kReplySize bytes.
// The incoming length is logged but not checked. On a nonzero answer both buffer and length stay
// as the caller set them. The hold and the delay come before the lock, so other calls can run
// while a lookup waits.
EXPORT uint8_t GetInfoClient(uint8_t* buffer, int32_t* length) {
    if (const char* hold = std::getenv("TILLANT_CREDIT_HOLD"); hold && *hold) {
        Log("Hold lookup");
        // Opened without waiting for a writer; the read then waits for one
        // byte, or ends at once when nobody holds the pipe open for writing.
        const int fd = open(hold, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Clears O_NONBLOCK again; otherwise the read would fail at once while a writer is
            // connected but has sent nothing.
            fcntl(fd, F_SETFL, 0);
            char c;
            // Only an interrupted read is repeated; a byte, end of file or another error ends the
            // wait.
            while (read(fd, &c, 1) < 0 && errno == EINTR) {
            }
            close(fd);
        }
    }
    const int delay = EnvInt("TILLANT_CREDIT_DELAY_MS", 0);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> g(g_lock);
    // The three search keys are copied out before a reply is written, since the memset below wipes
    // the request.
    const std::string card = Text(buffer + cr::request::kCard, cr::request::kCardWidth);
    const std::string code = Text(buffer + cr::request::kCode, cr::request::kCodeWidth);
    const std::string part = Text(buffer + cr::request::kCardPart, cr::request::kCardPartWidth);
    Log("GetInfoClient length=" + std::to_string(*length) + " card=" + card + " code=" + code + " part=" + part);
    if (card == "2002") return 2;
    if (card == "tcp") return 102;
    if (card == "3003") {
        // The automat's card customer: numeric codes and a PIN (1234).
        std::memset(buffer, 0, cr::kReplySize);
        namespace r = cr::reply;
        Put<int32_t>(buffer + r::kCardNumber, 3003);
        PutText(buffer + r::kCardKey, r::kCardKeyWidth, "K3003");
        Put<int32_t>(buffer + r::kClientId, 30);
        PutText(buffer + r::kName, r::kNameWidth, "Auto Parks");
        PutText(buffer + r::kRegCode, r::kRegCodeWidth, "LV300");
        Put<double>(buffer + r::kCreditRest, 200.0);
        Put<int32_t>(buffer + r::kSubclientId, 31);
        PutText(buffer + r::kSubclientCode, r::kSubclientCodeWidth, "3003");
        PutText(buffer + r::kPinDigest, r::kPinDigestWidth, "cRDtpNCeBiql5KOQsKVyrA0sAiA=");
        Put<double>(buffer + r::kMonthLimit, 500);
        Put<double>(buffer + r::kDayLimit, 100);
        Put<double>(buffer + r::kCheckLimit, 50);
        Put<int32_t>(buffer + r::kPayMask, 16);
        Put<double>(buffer + r::kMonthTurnover, 10);
        Put<double>(buffer + r::kDayTurnover, 2);
        PutText(buffer + r::kClientCode, r::kClientCodeWidth, "300");
        *length = cr::kReplySize;
        return 0;
    }
    // One matching key is enough: an empty card with part "01" finds this customer. Cards 2002,
    // "tcp" and 3003 were answered above, whatever their code or part.
    if (card != "1001" && code != "S21" && part != "01") return 1;
    std::memset(buffer, 0, cr::kReplySize);
    namespace r = cr::reply;
    Put<int32_t>(buffer + r::kCardNumber, 1001);
    PutText(buffer + r::kCardKey, r::kCardKeyWidth, "K1001");
    Put<int32_t>(buffer + r::kClientId, 11);
    Put<int32_t>(buffer + r::kPolicy, 3);
    // The lone byte 0xE2 is not valid UTF-8 here, so the receiver has to treat names and addresses
    // as single-byte text.
    PutText(buffer + r::kName, r::kNameWidth, "J\xE2nis Ozols");
    PutText(buffer + r::kRegCode, r::kRegCodeWidth, "LV123");
    PutText(buffer + r::kAddress, r::kAddressWidth, "R\xE2ga");
    Put<double>(buffer + r::kDiscount, 5.0);
    // Three decimals, so a caller that shows or compares cents has to round.
    Put<double>(buffer + r::kCreditRest, 100.505);
    Put<int32_t>(buffer + r::kCardPays, 3);
    buffer[r::kFlags] = 1;
    Put<int32_t>(buffer + r::kSubclientId, 21);
    PutText(buffer + r::kSubclientCode, r::kSubclientCodeWidth, "S21");
    Put<double>(buffer + r::kMonthLimit, 500);
    Put<double>(buffer + r::kDayLimit, 100);
    Put<double>(buffer + r::kCheckLimit, 50);
    PutText(buffer + r::kNote, r::kNoteWidth, "VIP");
    Put<int32_t>(buffer + r::kPayMask, 16);
    Put<double>(buffer + r::kMonthTurnover, 10);
    Put<double>(buffer + r::kDayTurnover, 2);
    PutText(buffer + r::kClientCode, r::kClientCodeWidth, "C11");
    *length = cr::kReplySize;
    return 0;
}

#ifndef CREDITCLIENT_NO_BONUS
EXPORT uint8_t GetInfoBonusClient(uint8_t* buffer, int32_t* length) {
    std::lock_guard<std::mutex> g(g_lock);
    const std::string code = Text(buffer, cr::kBonusSize);
    Log("GetInfoBonusClient " + code + " length=" + std::to_string(*length));
    if (code != "B77") return 1;
    // The amount starts at offset 1, over the code that was just read; the first byte and the
    // length stay as they came.
    Put<double>(buffer + 1, 12.5);
    return 0;
}
#endif

// Finds a card by id or number, then runs the command on it. The fields are read first because a
// read command writes its reply into the same record. The length is only logged.
EXPORT uint8_t GiftCardCmd(int32_t command, uint8_t* record, int32_t length) {
    std::lock_guard<std::mutex> g(g_lock);
    namespace gc = cr::giftcard;
    const int32_t id = Get<int32_t>(record + gc::kId);
    const std::string number = Text(record + gc::kNumber, gc::kNumberWidth);
    const double amount = Get<double>(record + gc::kAmount);
    char line[160];
    // Bounded by the array: a longer line is cut, not written past its end.
    std::snprintf(line, sizeof line, "GiftCardCmd %d id=%d number=%s amount=%.2f length=%d", command, id,
                  number.c_str(), amount, length);
    Log(line);
    for (GiftCard& c : g_cards) {
        // Either key is enough and the first match wins: id 500 with number "GC501" selects card
        // 500.
        if (c.id != id && number != c.number) continue;
        if (command == gc::kRead) {
            Put<int32_t>(record + gc::kId, c.id);
            PutText(record + gc::kNumber, gc::kNumberWidth, c.number);
            Put<double>(record + gc::kAmount, c.rest);
            record[gc::kActive] = c.active;
            record[gc::kSold] = c.sold;
            record[gc::kValidity] = 1;
            Put<double>(record + gc::kDate, 46000.0);
            // A sold card is read back with the answer "already sold", which
            // the gift-card form takes as "may pay".
            return c.sold ? 52 : 0;
        }
        if (command == gc::kSell) {
            // A second sale answers 52 before the balance is touched. Selling GC501 for 30 raises
            // it from 0 to 30; repeating that leaves 30.
            if (c.sold) return 52;
            c.sold = true;
            c.rest += amount;
            return 0;
        }
        if (command == gc::kPay) {
            // The exact balance may be spent. From 20, paying 15 leaves 5; paying 10 next answers
            // 54 and leaves 5.
            if (c.rest < amount) return 54;
            c.rest -= amount;
            return 0;
        }
        // The card is known but the command is not.
        return 103;
    }
    // No card matched, which is answered the same for every command, even an unknown one.
    return 50;
}
