#include "platform/tty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int tty_setSpeed(int fd, unsigned baud)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    // TCSETSW2 lets queued bytes leave at the old speed first, so the break's zero byte
    // really goes out at 9600 baud.
    return ioctl(fd, TCSETSW2, &tio) == 0 ? 0 : -1;
}
