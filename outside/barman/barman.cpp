// Stand-in for the bar-system library. There is no bar system here: it
// answers from a fixed set of replies, chosen by TILLANT_BARMAN_REPLY, so
// that every kind of answer the program can meet is at hand:
//   goods (default)  two goods with their quantities
//   nothing          success with no goods
//   empty            result 3 (the bar system is empty), no reply
//   error:N          result N, no reply
//   badquantity      a goods text followed by a quantity that is no number
//   dangling         goods, then a last goods text without quantity whose
//                    terminator lies outside the length it reports
// Every call is counted (BarmanStandInCalls) for the tests.
#include <cstdlib>
#include <cstring>
#include <string>

#include "barman.h"

namespace {

int g_calls = 0;
std::string g_reply;   // stays readable until the next call

int32_t Answer(BarmanRequestBlock* request, int32_t result, const std::string& reply, int32_t length) {
    g_reply = reply;
    request->Result = result;
    request->Reply = g_reply.data();
    return length;
}

int32_t Answer(BarmanRequestBlock* request, int32_t result, const std::string& reply) {
    return Answer(request, result, reply, static_cast<int32_t>(reply.size()));
}

}  // namespace

extern "C" {

BARMAN_EXPORT int32_t Get(BarmanRequestBlock* request, void* /*window*/) {
    ++g_calls;
    if (!request) return 0;
    if (request->Command != BARMAN_COMMAND_GET) return Answer(request, 2, "");
    const char* kind = std::getenv("TILLANT_BARMAN_REPLY");
    const std::string k = kind ? kind : "goods";
    using namespace std::string_literals;
    if (k == "goods") return Answer(request, 0, "4750000000011\0"s "2.5\0"s "300300\0"s "1\0"s);
    if (k == "nothing") return Answer(request, 0, "");
    if (k == "empty") return Answer(request, 3, "");
    if (k.rfind("error:", 0) == 0) return Answer(request, std::atoi(k.c_str() + 6), "");
    if (k == "badquantity") return Answer(request, 0, "100\0"s "abc\0"s "300300\0"s "1\0"s);
    if (k == "dangling") {
        const std::string reply = "100\0"s "2\0"s "300300\0"s;
        return Answer(request, 0, reply, static_cast<int32_t>(reply.size()) - 1);
    }
    return Answer(request, 1, "");
}

BARMAN_EXPORT int BarmanStandInCalls() { return g_calls; }

}  // extern "C"
