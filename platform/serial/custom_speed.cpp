// A bit rate that has no Bnnn constant goes through the kernel's termios2
// with BOTHER. Kept apart because <asm/termbits.h> and <termios.h> cannot
// share a translation unit.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::detail {

bool SetCustomSpeed(int fd, int baudRate)
{
    struct termios2 t2 {};
    if (ioctl(fd, TCGETS2, &t2) != 0)
        return false;
    t2.c_cflag &= ~CBAUD;
    t2.c_cflag |= BOTHER;
    t2.c_cflag &= ~(CBAUD << IBSHIFT);
    t2.c_cflag |= BOTHER << IBSHIFT;
    t2.c_ispeed = static_cast<speed_t>(baudRate);
    t2.c_ospeed = static_cast<speed_t>(baudRate);
    return ioctl(fd, TCSETS2, &t2) == 0;
}

int GetCustomSpeed(int fd)
{
    struct termios2 t2 {};
    if (ioctl(fd, TCGETS2, &t2) != 0)
        return -1;
    return static_cast<int>(t2.c_ospeed);
}

}  // namespace platform::detail
