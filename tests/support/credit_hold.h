#pragma once
// A credit server that answers a customer lookup only when told: the credit
// client stand-in's TILLANT_CREDIT_HOLD pipe. While the hold is on, every
// GetInfoClient waits; Release lets one through, and ending the hold (the
// destructor, or End) lets every waiting and later lookup through at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/temp_folder.h"

class CreditServerHold {
public:
    CreditServerHold() : path_(folder_ / "credit-hold") {
        if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
        // Read and write: opening does not wait for the other side, and the
        // pipe has a writer for as long as the hold is on.
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open " + path_);
        setenv("TILLANT_CREDIT_HOLD", path_.c_str(), 1);
    }
    ~CreditServerHold() {
        End();
        unsetenv("TILLANT_CREDIT_HOLD");
    }
    CreditServerHold(const CreditServerHold&) = delete;
    CreditServerHold& operator=(const CreditServerHold&) = delete;

    // One lookup (waiting now, or the next one) answers.
    void Release() {
        const char c = 1;
        (void)!write(fd_, &c, 1);
    }
    // Every lookup answers from now on.
    void End() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    tillant::testing::TempFolder folder_;
    std::string path_;
    int fd_ = -1;
};
