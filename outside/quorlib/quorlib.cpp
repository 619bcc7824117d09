// Stand-in for the online-server library. It keeps the questions asked and
// the information handed to it, records every call for the tests, and can be
// told through the environment to fail (TILLANT_QUORLIB_FAIL=1: questions
// answer -1) or to answer late (TILLANT_QUORLIB_READY_AFTER=n: an answer is
// ready only at the n-th poll). Variants built without one export let the
// caller's handling of a missing export be tried.
#include "outside/quorlib/quorlib.h"

#include <cstdlib>
#include <map>
#include <string>

namespace {

struct State {
    std::string calls;
    std::string info;            // what ServerSendInfo handed over, not yet sent
    int nextQuestion = 1;
    std::map<int, int> polls;    // question -> polls so far
};

State& Shared()
{
    static State state;
    return state;
}

int EnvNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

void Record(const std::string& call)
{
    Shared().calls += call;
    Shared().calls += '\n';
}

}  // namespace

#ifndef QUORLIB_OMIT_ServerAskInfo
extern "C" int ServerAskInfo(const char* first, const char* rest)
{
    Record(std::string("ServerAskInfo(") + (first ? first : "") + "|" + (rest ? rest : "") + ")");
    if (EnvNumber("TILLANT_QUORLIB_FAIL", 0) != 0)
        return -1;
    int question = Shared().nextQuestion++;
    Shared().polls[question] = 0;
    return question;
}
#endif

#ifndef QUORLIB_OMIT_ServerInfoReady
extern "C" int ServerInfoReady(int number)
{
    Record("ServerInfoReady(" + std::to_string(number) + ")");
    if (EnvNumber("TILLANT_QUORLIB_FAIL", 0) != 0)
        return -1;
    auto it = Shared().polls.find(number);
    if (it == Shared().polls.end())
        return 0;
    return ++it->second >= EnvNumber("TILLANT_QUORLIB_READY_AFTER", 1) ? 1 : 0;
}
#endif

#ifndef QUORLIB_OMIT_ServerAbort
extern "C" void ServerAbort(void)
{
    Record("ServerAbort()");
    Shared().polls.clear();
}
#endif

#ifndef QUORLIB_OMIT_ServerSendInfo
extern "C" void ServerSendInfo(const char* info)
{
    Record(std::string("ServerSendInfo(") + (info ? info : "") + ")");
    Shared().info += info ? info : "";
}
#endif

#ifndef QUORLIB_OMIT_ServerSendData
extern "C" void ServerSendData(void)
{
    Record("ServerSendData()");
    Shared().info.clear();
}
#endif

extern "C" const char* QuorlibStandInCalls(void)
{
    return Shared().calls.c_str();
}

extern "C" void QuorlibStandInReset(void)
{
    Shared() = State();
}
