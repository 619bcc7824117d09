#pragma once
// A server that stops answering, played by a TCP proxy on 127.0.0.1 in front
// of a real one (the Firebird test server). It forwards both ways; made
// silent, it takes each new connection and never answers it; made to stall,
// it lets each new connection through its first N rounds (the client speaks,
// the server answers) and then holds whatever the two sides send each other,
// until it is told to forward again. It counts the rounds of every
// connection, so a test learns how many rounds a login takes by logging in
// through it once.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StallProxy {
public:
    StallProxy(std::string upstreamHost, int upstreamPort);
    ~StallProxy();
    StallProxy(const StallProxy&) = delete;
    StallProxy& operator=(const StallProxy&) = delete;

    int Port() const { return port_; }

    // New connections pass; connections held so far pass again, with what
    // they held delivered first.
    void Forward();
    // New connections are taken and never answered.
    void Silent();
    // New connections pass their first `rounds` rounds and stall at the next.
    void StallAfter(int rounds);

    // The rounds the newest connection has made so far.
    int LastRounds();
    // Connections taken so far.
    int Connections();
    // Waits until `n` connections have been taken; false when the proxy is
    // stopped first (its destructor). Nothing but the connections wakes it.
    bool WaitForConnections(int n);

private:
    enum class Mode { Forward, Silent, Stall };
    struct Link;
    void Run();
    void Accept();
    void Serve(Link& link, bool fromClient);
    void Release(Link& link);
    void WakeLoop();

    std::string upstreamHost_;
    int upstreamPort_;
    int listen_ = -1;
    int port_ = 0;
    int wake_ = -1;   // eventfd: the loop looks at the links again

    std::mutex lock_;
    std::condition_variable changed_;
    Mode mode_ = Mode::Forward;
    int stallAfter_ = 0;
    bool stopping_ = false;
    int connections_ = 0;
    int lastRounds_ = 0;
    std::vector<std::unique_ptr<Link>> links_;
    std::thread thread_;
};
