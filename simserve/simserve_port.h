// Where torvane-sim meets the outside: a pseudo-terminal it creates, a unix socket it
// listens on (one client at a time, the next one accepted when it leaves), or a serial
// port at the line's settings (250 000 baud 8N2, raw). And the loop that serves the
// bridge on it in real time.
#pragma once
#include <csignal>

#include "simserve/simserve.h"

enum : int { SIMSERVE_PTY = 1, SIMSERVE_SOCKET = 2, SIMSERVE_SERIAL = 3 };
enum : int { SIMSERVE_PATH_SIZE = 256 };
// A socket client that sends nothing for this long gives its place to the next one.
enum : int64_t { SIMSERVE_IDLE_DEFAULT_NS = 300LL * 1000000000LL };

struct SimservePort {
    int kind;                       // SIMSERVE_PTY, _SOCKET or _SERIAL
    int fd;                         // bytes come and go here (the client, for a socket); -1
    int listenFd;                   // the listening socket; -1
    int slaveFd;                    // our own hold on the pty's slave; -1
    char path[SIMSERVE_PATH_SIZE];  // the slave's path, the socket's or the serial port's
    int64_t idleLimitNs;            // a silent socket client is dropped after it; 0: never
    int64_t lastHeardNs;            // when the client last sent something (or came)
    int64_t lastOpenTryNs;          // the last try to open a sim cable the network pulled
    bool nobodyReads;               // device bytes are being lost (said once)
};

// Opens the port of that kind (`path` is ignored for a pty, which gets its own). 0, or -1
// after one line on stderr saying why. A socket is created 0600; a socket file left there
// is replaced only when no server answers on it (asked without waiting); the idle limit
// starts at SIMSERVE_IDLE_DEFAULT_NS.
int simserve_portOpen(SimservePort *p, int kind, const char *path);
// Closes everything and removes the socket file; the port is left closed.
void simserve_portClose(SimservePort *p);

// Serves the bridge on the port until `*stop` is non-zero, in real time: 0 when stopped,
// 1 after one line on stderr when the port failed. A cable the network pulls is opened
// again once it is back. With `verbose`, clients and cable events go to stderr.
int simserve_serve(SimserveBridge *b, SimservePort *p, volatile sig_atomic_t *stop, bool verbose);
// One round of simserve_serve: waits at most `waitNs` (less when the bridge's queue is due)
// for the port, then takes a client or its bytes, drops a client that left or stayed
// silent past the idle limit (with what it queued), and passes the devices' bytes out.
// 0 to go on, 1 after one line on stderr when the port failed.
int simserve_serveOnce(SimserveBridge *b, SimservePort *p, int64_t waitNs, bool verbose);
