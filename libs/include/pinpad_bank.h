/* The PIN pad library (Bank.dll). It takes text commands through one entry
 * point of the same kind as the fiscal module library's:
 *   "PINPAD_STATE"     answer: the pad's state as decimal digits
 *                      (2 = waiting for the PIN, 4 = a PIN is ready)
 *   "PINPAD_RESET"
 *   "PINPAD_PIN,0"     begin a PIN entry
 *   "PINPAD_READ_PIN"  answer: the PIN at character positions 2 to 5
 * The answer is a zero-terminated text written into the caller's buffer of
 * `size` bytes. */
#ifndef TILLANT_PINPAD_BANK_H
#define TILLANT_PINPAD_BANK_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PINPAD_BANK_EXPORT __attribute__((visibility("default")))

enum { PINPAD_ANSWER_SIZE = 1024, PINPAD_STATE_WAITING = 2, PINPAD_STATE_PIN_READY = 4 };

typedef int32_t (*PinPadRunCmdFn)(const char* command, char* answer, int32_t size, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif
