/*
 * Plays the scale's side of the line on a thread of its own. Run waits on the line and on a stop
 * event, hands each byte read to Answer, and Answer replies through Send. The mutex guards the
 * behaviour and the refusal count, which SetBehaviour may change from another thread; the two
 * counters are atomic and are read without it.
 */
#include "simulators/casscale/cas_scale.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tillant::sim {

CasScale::CasScale(int fd, CasScaleBehaviour behaviour)
    : fd_(fd), stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), behaviour_(std::move(behaviour)) {
    if (stop_ < 0) throw std::runtime_error("eventfd failed");
    thread_ = std::thread([this] { Run(); });
}

CasScale::~CasScale() {
    // Run waits without a time limit, so only this event is sure to wake it. The event may be
    // closed only after the join, as Run still polls it until then.
    uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    thread_.join();
    close(stop_);
}

void CasScale::SetBehaviour(const CasScaleBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
    refusedThisQuery_ = 0;
}

std::vector<uint8_t> CasScale::Frame(std::string_view weight) {
    std::string w(weight.substr(0, 7));
    w.resize(7, ' ');
    std::vector<uint8_t> f{0x01, 0x02, 'S'};
    f.insert(f.end(), w.begin(), w.end());
    f.push_back('k');
    f.push_back('g');
    uint8_t bcc = 0;
    // The check byte is the XOR from the status to 'g', without SOH and STX: for "  1.250" it is
    // 0x77.
    for (size_t i = 2; i < f.size(); ++i) bcc ^= f[i];
    f.push_back(bcc);
    f.push_back(0x03);
    f.push_back(0x04);
    return f;
}

void CasScale::Send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 50);
        } else {
            return;
        }
    }
}

void CasScale::Answer(uint8_t byte) {
    std::lock_guard lock(mutex_);
    if (byte == ENQ) {
        ++enquiries_;
        if (behaviour_.silent) return;
        // With refusalsBeforeAck at 2, three ENQs get refusal, refusal, ACK. Later ones get ACK
        // until a DC1 or SetBehaviour starts the count again.
        if (refusedThisQuery_ < behaviour_.refusalsBeforeAck) {
            ++refusedThisQuery_;
            Send({behaviour_.refusal});
        } else {
            Send({ACK});
        }
    } else if (byte == DC1) {
        ++weightRequests_;
        refusedThisQuery_ = 0;
        if (behaviour_.silent) return;
        std::vector<uint8_t> frame = Frame(behaviour_.weight);
        // The cut comes before the zeros, so a replyLength of 4 with zerosInReply sends 8 bytes.
        frame.resize(std::min(frame.size(), behaviour_.replyLength));
        if (behaviour_.zerosInReply) {
            std::vector<uint8_t> padded;
            for (uint8_t b : frame) {
                padded.push_back(b);
                padded.push_back(0);
            }
            frame = padded;
        }
        Send(frame);
    }
}

void CasScale::Run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (true) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        // Waiting bytes are read even when a hang-up is reported with them.
        if (fds[0].revents & POLLIN) {
            uint8_t buf[64];
            ssize_t n = read(fd_, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) Answer(buf[i]);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody has the line open; wait for the next user.
            poll(nullptr, 0, 20);
        }
    }
}

}  // namespace tillant::sim
