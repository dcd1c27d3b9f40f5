// Arbitrary line speeds on a Linux tty (termios2 with BOTHER). Kept apart because
// <asm/termbits.h> clashes with <termios.h>.
#pragma once

// Sets input and output speed of the open tty `fd` once what is queued has been sent;
// 0 on success, -1 with errno set.
int tty_setSpeed(int fd, unsigned baud);
