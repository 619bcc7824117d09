/*
 * Relays TCP connections from a loopback port to an upstream server and can hold the traffic back
 * after a chosen number of request rounds, or accept clients and never answer them. One thread
 * runs the poll loop: it accepts clients, passes bytes through Serve and closes finished links.
 * The public methods run on the caller's thread and share the mode, the counters and the links
 * with the loop under lock_. An eventfd wakes the loop when it must notice a change made outside
 * it.
 */
#include "tests/support/stall_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an ordinary error instead of a SIGPIPE that would end the test process.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Accepts a dotted IPv4 address only. A host name such as "localhost" is not resolved and throws.
sockaddr_in Address(const std::string& host, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw std::runtime_error("StallProxy: bad host " + host);
    return a;
}

}  // namespace

// One accepted client with its upstream socket and the state of its stall. Links are held by
// pointer, so their addresses stay valid while the list grows.
struct StallProxy::Link {
    int id = 0;
    int client = -1;
    int server = -1;        // none for a silent connection
    int stallAfter = -1;    // the rounds it passes before it stalls; -1: never
    bool held = false;
    int rounds = 0;
    bool lastFromClient = false;
    bool closed = false;
    std::string heldUp, heldDown;   // what each side sent while held
};

StallProxy::StallProxy(std::string upstreamHost, int upstreamPort)
    : upstreamHost_(std::move(upstreamHost)), upstreamPort_(upstreamPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free port, which getsockname reads back below, so tests
    // running in parallel do not collide.
    sockaddr_in a = Address("127.0.0.1", 0);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0)
        throw std::runtime_error("StallProxy: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because the loop uses the listening socket and the eventfd at once.
    thread_ = std::thread([this] { Run(); });
}

// The order matters: the flag is set under the lock, waiters and the loop are woken, and the
// sockets are closed only after the join, when the loop can no longer use them.
StallProxy::~StallProxy() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    WakeLoop();
    thread_.join();
    for (auto& link : links_) {
        ::close(link->client);
        if (link->server >= 0) ::close(link->server);
    }
    ::close(listen_);
    ::close(wake_);
}

void StallProxy::WakeLoop() {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

// Also frees links that have not stalled yet but would later. Silent links have no upstream socket
// and stay unanswered.
void StallProxy::Forward() {
    std::lock_guard<std::mutex> g(lock_);
    mode_ = Mode::Forward;
    for (auto& link : links_)
        if (link->held || link->stallAfter >= 0) Release(*link);
    WakeLoop();
}

// Affects connections accepted from now on, while existing links carry on as they were.
void StallProxy::Silent() {
    std::lock_guard<std::mutex> g(lock_);
    mode_ = Mode::Silent;
}

// The limit is copied into each link as it is accepted, so links already open keep their old
// behaviour.
void StallProxy::StallAfter(int rounds) {
    std::lock_guard<std::mutex> g(lock_);
    mode_ = Mode::Stall;
    stallAfter_ = rounds;
}

// The newest link has the id equal to connections_. Once the loop has erased it, the count saved
// by Serve is returned.
int StallProxy::LastRounds() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = links_.rbegin(); it != links_.rend(); ++it)
        if ((*it)->id == connections_) return (*it)->rounds;
    return lastRounds_;
}

int StallProxy::Connections() {
    std::lock_guard<std::mutex> g(lock_);
    return connections_;
}

// There is no timeout: the call blocks until the count is reached or the proxy is being destroyed.
// The result tells the two apart.
bool StallProxy::WaitForConnections(int n) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [&] { return connections_ >= n || stopping_; });
    return connections_ >= n;
}

// Needs lock_ held. Each direction is sent in the order it arrived, and a failed write only marks
// the link, leaving the closing to the loop.
void StallProxy::Release(Link& link) {
    link.held = false;
    link.stallAfter = -1;
    if (link.server >= 0 && !link.heldUp.empty() && !WriteAll(link.server, link.heldUp.data(), link.heldUp.size()))
        link.closed = true;
    if (!link.heldDown.empty() && !WriteAll(link.client, link.heldDown.data(), link.heldDown.size()))
        link.closed = true;
    link.heldUp.clear();
    link.heldDown.clear();
}

void StallProxy::Accept() {
    const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    auto link = std::make_unique<Link>();
    link->client = client;
    if (mode_ != Mode::Silent) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Address(upstreamHost_, upstreamPort_);
        // If the upstream refuses, the client is dropped and not counted, so WaitForConnections
        // sees only connections that were set up.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (server >= 0) ::close(server);
            ::close(client);
            return;
        }
        link->server = server;
        if (mode_ == Mode::Stall) link->stallAfter = stallAfter_;
    }
    // Ids start at 1 and follow the order of acceptance, which lets the newest link be recognised
    // by comparing with connections_.
    link->id = ++connections_;
    links_.push_back(std::move(link));
    changed_.notify_all();
}

void StallProxy::Serve(Link& link, bool fromClient) {
    char buffer[65536];
    const ssize_t n = ::read(fromClient ? link.client : link.server, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        link.closed = true;
        return;
    }
    const size_t size = static_cast<size_t>(n);
    if (fromClient) {
        // The client speaks after the server answered: a new round.
        if (!link.lastFromClient) ++link.rounds;
        link.lastFromClient = true;
        if (link.id == connections_) lastRounds_ = link.rounds;
        if (link.server < 0) return;   // silent: heard, never answered
        // With StallAfter(2) rounds 1 and 2 pass, and the first bytes of round 3 set held. From
        // then on both directions are buffered until Forward. StallAfter(0) holds the very first
        // request.
        if (!link.held && link.stallAfter >= 0 && link.rounds > link.stallAfter) link.held = true;
        if (link.held)
            link.heldUp.append(buffer, size);
        else if (!WriteAll(link.server, buffer, size))
            link.closed = true;
    } else {
        link.lastFromClient = false;
        if (link.held)
            link.heldDown.append(buffer, size);
        else if (!WriteAll(link.client, buffer, size))
            link.closed = true;
    }
}

void StallProxy::Run() {
    for (;;) {
        std::vector<pollfd> fds = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Runs parallel to fds: the same index gives the link and whether the socket is its client
        // side. The two empty entries stand for the listening socket and the eventfd.
        std::vector<std::pair<Link*, bool>> owners = {{nullptr, false}, {nullptr, false}};
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stopping_) return;
            for (auto& link : links_) {
                fds.push_back({link->client, POLLIN, 0});
                owners.emplace_back(link.get(), true);
                if (link->server >= 0) {
                    fds.push_back({link->server, POLLIN, 0});
                    owners.emplace_back(link.get(), false);
                }
            }
        }
        // Waits without the lock, so the public methods can work meanwhile. The Link pointers in
        // owners stay valid because only this thread erases links.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_) return;
        if (fds[1].revents & POLLIN) {
            // Reading resets the eventfd counter. Without it poll would return at once on every
            // pass.
            uint64_t count;
            (void)!::read(wake_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) Accept();
        // Both sockets of a link can be ready in one pass, so a link closed through the first is
        // skipped for the second. Links just accepted are not in fds yet and are served from the
        // next pass.
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR) && !owners[i].first->closed)
                Serve(*owners[i].first, owners[i].second);
        // Closing waits until all sockets of this pass are handled, so no entry in owners points
        // to an erased link.
        for (auto it = links_.begin(); it != links_.end();) {
            if ((*it)->closed) {
                ::close((*it)->client);
                if ((*it)->server >= 0) ::close((*it)->server);
                it = links_.erase(it);
            } else {
                ++it;
            }
        }
    }
}
