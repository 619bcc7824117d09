#pragma once
// A CAS scale on the far end of a serial line. It answers ENQ with ACK (or,
// as told, with another byte first) and DC1 with its 15-byte weight frame:
//   SOH STX status weight[7] 'k' 'g' BCC ETX EOT
// Every other byte it receives is ignored.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tillant::sim {

struct CasScaleBehaviour {
    std::string weight = "  1.250";  // 7 characters
    int refusalsBeforeAck = 0;       // ENQs of each query answered with `refusal`
    uint8_t refusal = 0x15;          // NAK
    bool silent = false;             // answers nothing at all
    size_t replyLength = 15;         // fewer: the frame is cut short
    bool zerosInReply = false;       // a zero byte after every byte of the frame
};

class CasScale {
public:
    static constexpr uint8_t ENQ = 0x05, ACK = 0x06, DC1 = 0x11;

    // Serves the far end `fd` (not owned) on a thread of its own until destroyed.
    explicit CasScale(int fd, CasScaleBehaviour behaviour = {});
    ~CasScale();
    CasScale(const CasScale&) = delete;
    CasScale& operator=(const CasScale&) = delete;

    void SetBehaviour(const CasScaleBehaviour& behaviour);
    int Enquiries() const { return enquiries_; }
    int WeightRequests() const { return weightRequests_; }

    static std::vector<uint8_t> Frame(std::string_view weight);

private:
    void Run();
    void Answer(uint8_t byte);
    void Send(const std::vector<uint8_t>& bytes);

    int fd_;
    int stop_;
    std::mutex mutex_;
    CasScaleBehaviour behaviour_;
    int refusedThisQuery_ = 0;
    std::atomic<int> enquiries_{0};
    std::atomic<int> weightRequests_{0};
    std::thread thread_;
};

}  // namespace tillant::sim
