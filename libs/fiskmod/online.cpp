/*
 * Carries out "ONLINE_" requests by calling functions looked up in a library loaded at run time.
 * Load binds the function pointers; Run logs the request, lets Dispatch choose and call one of
 * them, then logs the status and the response buffer. A pointer stays null when the library or
 * that export is absent, and Dispatch tests it before the call. Only two of the calls give a
 * result, which goes back to the caller as decimal text.
 */
#include "libs/fiskmod/online.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "libs/fiskmod/commands.h"

namespace fiskmod {
namespace {

enum class OnlineCall { AskInfo, InfoReady, Abort, SendInfo, SendData };

struct OnlineName {
    const char* name;
    OnlineCall call;
};

constexpr OnlineName kOnlineNames[] = {
    {"ONLINE_SERVER_ASK_INFO", OnlineCall::AskInfo},
    {"ONLINE_SERVER_INFO_READY", OnlineCall::InfoReady},
    {"ONLINE_SERVER_ABORT", OnlineCall::Abort},
    {"ONLINE_SERVER_SEND_INFO", OnlineCall::SendInfo},
    {"ONLINE_SERVER_SEND_DATA", OnlineCall::SendData},
};

// The whole text as a decimal integer; 0 when it is not one.
int IntegerOrZero(std::string_view text)
{
    // from_chars takes a minus sign but no plus, so a plus is removed here. "+12" gives 12; "12a",
    // an empty text and a number too large for int give 0.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return 0;
    return value;
}

// The decimal text of a result, cut so that it always ends in a zero byte
// within the caller's buffer; the rest of the buffer is zero-filled.
void WriteResult(int result, char* response, int responseSize)
{
    if (response == nullptr || responseSize <= 0)
        return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", result);
    std::size_t size = static_cast<std::size_t>(responseSize);
    std::memset(response, 0, size);
    // The last byte stays zero from the memset: 1234 in a buffer of 3 becomes "12".
    std::memcpy(response, digits, std::min(std::strlen(digits), size - 1));
}

template <typename Proc>
Proc Lookup(void* handle, const char* name)
{
    return reinterpret_cast<Proc>(dlsym(handle, name));
}

}  // namespace

OnlineServer::~OnlineServer()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

void OnlineServer::Load(const std::string& path)
{
    if (handle_ != nullptr)
        dlclose(handle_);
    // The old pointers lead into the library just released, so they are cleared before the load,
    // which may fail and return early.
    askInfo_ = nullptr;
    infoReady_ = nullptr;
    abort_ = nullptr;
    sendInfo_ = nullptr;
    sendData_ = nullptr;
    // RTLD_NOW makes a library with unresolved functions fail here and not in the middle of a
    // later call; RTLD_LOCAL keeps its symbols from resolving those of libraries loaded
    // afterwards.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        return;
    askInfo_ = Lookup<AskInfoProc>(handle_, "ServerAskInfo");
    infoReady_ = Lookup<InfoReadyProc>(handle_, "ServerInfoReady");
    abort_ = Lookup<AbortProc>(handle_, "ServerAbort");
    sendInfo_ = Lookup<SendInfoProc>(handle_, "ServerSendInfo");
    sendData_ = Lookup<SendDataProc>(handle_, "ServerSendData");
}

int OnlineServer::Run(const char* request, char* response, int responseSize)
{
    std::string_view line(request);
    // Written before the call, so a call that does not return still leaves a trace of its request.
    WriteOnlineLog(std::string("Start OnLine cmd: ").append(line));
    int status = Dispatch(line, response, responseSize);
    // The response is read no further than the caller's size, whether this
    // request wrote it or not.
    std::string done = "Cmd done, status " + std::to_string(status) + ", buf \"";
    if (response != nullptr && responseSize > 0)
        done.append(response, strnlen(response, static_cast<std::size_t>(responseSize)));
    done += '"';
    WriteOnlineLog(done);
    return status;
}

int OnlineServer::Dispatch(std::string_view line, char* response, int responseSize)
{
    std::size_t comma = line.find(',');
    std::string_view namePart = line.substr(0, comma);
    std::string arguments(comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1));

    // Tried from the last name to the first; a leading part selects a name.
    const OnlineName* found = nullptr;
    // The typed name may be shorter than the table's, never longer. "ONLINE_SERVER_A" fits both
    // ASK_INFO and ABORT and selects ABORT, the later entry, so reordering kOnlineNames changes
    // what short names do.
    for (auto it = std::rbegin(kOnlineNames); it != std::rend(kOnlineNames) && found == nullptr; ++it)
        if (std::string_view(it->name).starts_with(namePart))
            found = &*it;
    if (found == nullptr)
        return kUnknownCommand;

    bool bound = false;
    switch (found->call) {
    case OnlineCall::AskInfo: bound = askInfo_ != nullptr; break;
    case OnlineCall::InfoReady: bound = infoReady_ != nullptr; break;
    case OnlineCall::Abort: bound = abort_ != nullptr; break;
    case OnlineCall::SendInfo: bound = sendInfo_ != nullptr; break;
    case OnlineCall::SendData: bound = sendData_ != nullptr; break;
    }
    if (!bound) {
        if (response != nullptr && responseSize > 0)
            response[0] = '\0';
        return kOnlineExportMissing;
    }

    switch (found->call) {
    case OnlineCall::AskInfo: {
        // Only the first comma splits: "a,b,c" passes "a" and "b,c". Without a comma the second
        // argument is empty.
        std::size_t split = arguments.find(',');
        std::string first = arguments.substr(0, split);
        std::string rest = split == std::string::npos ? std::string() : arguments.substr(split + 1);
        WriteResult(askInfo_(first.c_str(), rest.c_str()), response, responseSize);
        break;
    }
    case OnlineCall::InfoReady:
        WriteResult(infoReady_(IntegerOrZero(arguments)), response, responseSize);
        break;
    case OnlineCall::Abort:
        // This call and the two below return nothing, so the response keeps what the caller had in
        // it and the status is kOk.
        abort_();
        break;
    case OnlineCall::SendInfo:
        sendInfo_(arguments.c_str());
        break;
    case OnlineCall::SendData:
        sendData_();
        break;
    }
    return kOk;
}

void WriteOnlineLog(std::string_view text)
{
    std::FILE* file = std::fopen("VornFis.log", "a");
    if (file == nullptr)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &local);
    // The text is a view that need not end in a zero byte, hence the explicit length.
    std::fprintf(file, "%s: %.*s\n", stamp, static_cast<int>(text.size()), text.data());
    std::fclose(file);
}

}  // namespace fiskmod
