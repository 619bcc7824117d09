/* Portpack: the packet driver of the pump controllers.
 *
 * Up to 16 serial ports, numbered from 1 in the order of Add since the last
 * Close. A framed port carries each payload as one packet
 *   AA, length, [sequence], payload..., checksum
 * that the peer acknowledges with 5A (or refuses with A5); a raw port passes
 * bytes unchanged and receives nothing. Every port has a send thread, a
 * framed port also a receive thread; the callbacks run on those threads.
 *
 * Add and Close are called while no other export runs (at start-up and at
 * shutdown); the other exports may be called from any thread. Call Close
 * before unloading the library.
 */
#ifndef TILLANT_PORTPACK_H
#define TILLANT_PORTPACK_H

#ifdef __cplusplus
extern "C" {
#endif

/* port: the 0-based index for the sent callback, the 1-based index for the
 * received callback. */
typedef void (*PortpackCallback)(int port, void* user);

/* Add flags */
enum {
    PORTPACK_RAW = 1,          /* bytes unchanged, no framing, no receiving */
    PORTPACK_DSR_DTR = 2,      /* DSR/DTR hardware handshake (not available on Linux: DTR is held on) */
    PORTPACK_CTS_RTS = 4,      /* CTS/RTS hardware handshake */
    PORTPACK_NO_SEQUENCE = 8   /* packets carry no sequence byte */
};

/* Results */
enum {
    PORTPACK_OK = 0,
    PORTPACK_NO_PORT = 3,      /* no such port, port not open, or no send thread */
    PORTPACK_BUSY = 4,         /* SetMode: a packet is queued or being sent */
    PORTPACK_REFUSED = 5,      /* Send: the send buffer refused the data */
    PORTPACK_TABLE_FULL = 6,   /* Add: 16 ports already */
    PORTPACK_PORT_ERROR = 7    /* Add, SetRts: opening or setting the port failed */
};

/* Opens COMn at 115200 / speedDivisor baud, 8N1. The table entry is used
 * even when the port fails to open, so later ports keep their numbers. */
int Add(int comPort, int speedDivisor, int flags);
/* Closes every port, last to first, and empties the table. */
void Close(void);
/* Queues data for the port; port -k is the k-th raw port. framed 0 sends
 * the bytes unframed. Never waits for the transfer. */
int Send(int port, const void* data, int len, int framed);
/* Copies the waiting payload of the port (port <= 0: of the last port that
 * has one) into buf when it fits size; returns that port's number or 0 and
 * sets *len to the payload length (0 when none). */
int Rec(void* buf, int size, int* len, int port);
/* 1 acknowledged or idle, 0 queued or sending, -1 failed (or port not open),
 * 3 no such port. */
int SendState(int port);
int SetRts(int port, int on);
int GetCts(int port);
/* Daily log "YYYYMMDD_Portpack.log" in the folder current when the library
 * was loaded; off until enabled. */
void EnableLog(int on);
/* mode 1: every later Send on this framed port goes out unframed; mode 0
 * ends that. 4 while a packet is queued or being sent. */
int SetMode(int port, int mode);
void SetCallbacks(PortpackCallback sent, PortpackCallback received, void* user);

/* Called with a copy of a packet's payload just before the log dumps it: a
 * received packet's on the receive thread, a framed packet the host sends on
 * the send thread. It may overwrite secret bytes (a PIN, a card number) and
 * returns nonzero when it did; the dump then also hides the checksum. The
 * payload handed to Rec or sent on the line is never changed. */
typedef int (*PortpackDumpFilter)(int port, unsigned char* payload, int len, void* user);
void SetDumpFilter(PortpackDumpFilter filter, void* user);

#ifdef __cplusplus
}
#endif

#endif
