/*
 * Runs one text request at a time and turns the outcome into a status and a reply text. RunCmd
 * hands "ONLINE_" requests to the online-server binding; the rest pass through RunCommandText and
 * ProcessCommandLine to ExecuteCommand, which exchanges packets with the module over the link.
 * These steps share status_, reply_, namePart_ and echo_, so a request must finish before the next
 * one starts on the same engine. The device is open only while a request runs, but the link's
 * sequence counter lives on between requests.
 */
#include "libs/fiskmod/engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "libs/fiskmod/commands.h"
#include "libs/fiskmod/transport.h"

namespace fiskmod {
namespace {

bool IsTrailingBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The C library's time text, "Mon Dec 14 21:57:19 2026", with English names
// whatever the locale.
std::string TimeText(std::time_t when)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    // The struct starts zeroed, so a time that cannot be converted prints as day 0 of January 1900
    // instead of reading unset fields.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

}  // namespace

std::uint64_t SteadyClock::NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345. The monotonic clock does
    // not jump when the wall clock is set, which the link's deadlines depend on.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void AppendErrorFile(std::string_view reply)
{
    std::FILE* file = std::fopen("ferror.err", "a");
    if (file == nullptr)
        return;
    std::string entry = TimeText(std::time(nullptr));
    entry += '\n';
    entry.append(reply);
    entry += '\n';
    std::fwrite(entry.data(), 1, entry.size(), file);
    std::fclose(file);
}

// The link keeps references to the transport, the clock and log_. The transport and the clock must
// outlive the engine, since the destructor still closes the device.
Engine::Engine(Transport& transport, Clock& clock)
    : transport_(transport), link_(transport, clock, log_)
{
}

Engine::~Engine()
{
    CloseDevice();
}

void Engine::CloseDevice()
{
    if (transport_.IsOpen())
        transport_.Close();
}

void Engine::LoadOnlineServer(const std::string& path)
{
    online_.Load(path);
}

const char* Engine::SetDebugLevel(int level, const char* logFileName)
{
    return log_.Set(level, logFileName);
}

int Engine::RunCmd(const char* request, char* response, int responseSize, int echo)
{
    if (request == nullptr)
        request = "";
    // The test is case-sensitive and looks at the first seven characters only. Online requests
    // ignore echo and leave status_ and reply_ alone.
    if (std::strncmp(request, "ONLINE_", 7) == 0)
        return online_.Run(request, response, responseSize);
    return RunCommandText(request, response, responseSize, echo);
}

int Engine::RunCommandText(const char* request, char* response, int responseSize, int echo)
{
    // Reads no further than the limit, so the longest request that runs has 8231 characters.
    std::size_t length = strnlen(request, kRequestBufferSize);
    if (length >= kRequestBufferSize)
        return kRequestTooLong;   // the response is left as it was

    echo_ = echo != 0;
    ProcessCommandLine(std::string_view(request, length));
    // Closing after every request makes the next command open the device anew, and with that drain
    // what the module still holds.
    CloseDevice();

    if (response == nullptr || responseSize <= 0) {
        // Not even an empty text fits.
        if (status_ == kOk && !reply_.empty())
            status_ = kReplyDoesNotFit;
        return status_;
    }
    std::size_t room = static_cast<std::size_t>(responseSize);
    // One place is kept for the closing zero: a buffer of 10 takes 9 characters. For a command,
    // the module has already answered by now, so kReplyDoesNotFit does not mean that the command
    // was not carried out.
    if (status_ == kOk && reply_.size() >= room) {
        response[0] = '\0';
        status_ = kReplyDoesNotFit;
        return status_;
    }
    // An error echo that does not fit is cut to the buffer.
    std::size_t n = std::min(reply_.size(), room - 1);
    std::memcpy(response, reply_.data(), n);
    response[n] = '\0';
    return status_;
}

void Engine::ProcessCommandLine(std::string_view line)
{
    reply_.clear();
    namePart_.clear();
    // Comments come back unchanged and blank lines empty; neither runs, and
    // neither inherits the status of the request before.
    status_ = kOk;
    if (!line.empty() && line.front() == ';') {
        reply_.assign(line);
        return;
    }
    // Trimmed only after the comment test, so a ';' line keeps its trailing blanks.
    while (!line.empty() && IsTrailingBlank(line.back()))
        line.remove_suffix(1);
    if (line.empty())
        return;

    std::size_t comma = line.find(',');
    std::string_view namePart = line.substr(0, comma);
    std::string_view arguments = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
    namePart_.assign(namePart);
    // Searched in the part before the comma, so a colon in the arguments does not count.
    // "A:NAME,1" looks up "NAME", while namePart_ keeps "A:NAME" for the echo.
    std::size_t colon = namePart.find(':');
    std::string_view name = colon == std::string_view::npos ? namePart : namePart.substr(colon + 1);

    log_.Line(1, "%s\n", std::string(name).c_str());
    const Command* command = FindCommand(name);
    if (command == nullptr)
        status_ = kUnknownCommand;
    else
        ExecuteCommand(*command, arguments);

    // Every failure ends here, whether the lookup, the link or the reply parser set it. Any reply
    // text gathered so far is dropped; without echo the error file gets the time and an empty
    // line.
    if (status_ != kOk) {
        reply_.clear();
        if (echo_) {
            char tail[96];
            std::snprintf(tail, sizeof tail, ",ERR,%d,%s", status_, ErrorText(status_));
            reply_ = namePart_ + tail;
        }
        AppendErrorFile(reply_);
    }
}

void Engine::ExecuteCommand(const Command& command, std::string_view arguments)
{
    link_.StartTiming();

    // The packet is built before the device is touched: a request whose
    // payload cannot fit the packet buffer never reaches the module.
    std::vector<std::uint8_t> packet{kTypeCommand, 0, 0, 0, command.code};
    EncodeRequest(command, arguments, packet);
    // The 5 bytes taken off are the four header bytes and the command code.
    if (static_cast<int>(packet.size()) - 5 > kMaxPayload) {
        status_ = kRequestTooLong;
        return;
    }
    packet.push_back(0);   // checksum, not checked by either side
    packet.push_back(0);

    if (!link_.Open()) {
        status_ = kErrorOpenFiscalUnit;
        return;
    }
    // Taken only once the device is open, so a failed open uses up no number. SendPacket repeats
    // the same bytes, so its retries carry the same number.
    packet[1] = link_.NextSequence();
    // Counts the code, payload and checksum but not the first four bytes: a payload of 10 makes a
    // packet of 17 and a length of 13, sent low byte first.
    std::uint16_t length = static_cast<std::uint16_t>(packet.size() - 4);
    packet[2] = static_cast<std::uint8_t>(length);
    packet[3] = static_cast<std::uint8_t>(length >> 8);

    log_.Line(1, "Process Cmd: msec %d Send...\n", link_.Elapsed());
    if (!link_.SendPacket(packet.data(), static_cast<int>(packet.size()), false)) {
        status_ = kTransferError;
        log_.Line(1, "Err %d\nDone\n", status_);
        return;
    }
    log_.Line(1, "\nProcess Cmd: msec %d Rec...\n", link_.Elapsed());

    // A reply to some other command is acknowledged and passed over; the
    // wait then starts afresh.
    std::array<std::uint8_t, kPacketBufferSize> reply;
    int size = 0;
    for (;;) {
        size = link_.ReceivePacket(reply.data(), static_cast<int>(reply.size()), true, TimeoutMs(command));
        if (size < 0) {
            status_ = kTransferError;
            log_.Line(1, "Err %d msec %d\nProcess Cmd: Parse...\n", status_, link_.Elapsed());
            log_.Line(1, "Err %d\nDone\n", status_);
            return;
        }
        // The size is tested first because a shorter packet leaves reply[4] unwritten.
        if (size >= 5 && reply[4] == command.code)
            break;
    }
    log_.Line(1, "msec %d\nProcess Cmd: Parse...\n", link_.Elapsed());

    // Payload: what lies between the code and the two checksum bytes.
    int payloadSize = std::max(0, size - 7);
    reply_.clear();
    if (echo_)
        reply_ = namePart_ + ",OK";
    // The ",OK" prefix goes in before the outcome is known; if parsing fails, ProcessCommandLine
    // replaces it with the error text.
    status_ = ParseReply(command, reply.data() + 5, payloadSize, echo_, reply_);
    log_.Line(1, "Err %d\nDone\n", status_);
}

}  // namespace fiskmod
