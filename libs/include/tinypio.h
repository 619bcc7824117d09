/* The port I/O library (TINYPIO.DLL) that pulses a cash drawer hanging on a
 * hardware I/O port. */
#ifndef TILLANT_TINYPIO_H
#define TILLANT_TINYPIO_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TINYPIO_EXPORT __attribute__((visibility("default")))

/* The drawer's port and the two values of one pulse. */
enum { DRAWER_PORT = 0x40B9, DRAWER_PULSE_ON = 8, DRAWER_PULSE_OFF = 0 };

/* Opens port access and writes its handle. */
typedef void (*TinyOpenPortFn)(int32_t* handle);
/* Writes one byte to an I/O port. */
typedef void (*TinyWriteByteFn)(int32_t handle, int32_t port, int32_t value);
typedef void (*TinyClosePortFn)(int32_t handle);

#ifdef __cplusplus
}
#endif

#endif
