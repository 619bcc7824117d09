/* The shop-video library (ShopVideo.dll) that overlays receipt events on the
 * camera pictures of one channel. Results are not used by the cash desk. */
#ifndef TILLANT_SHOPVIDEO_H
#define TILLANT_SHOPVIDEO_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHOPVIDEO_EXPORT __attribute__((visibility("default")))

typedef void (*VideoInitializeFn)(const char* address, const char* port);
typedef void (*VideoCloseFn)(void);
typedef int32_t (*VideoHeadFn)(int32_t channel, const char* text);
typedef int32_t (*VideoItemFn)(int32_t channel, const char* text);
/* An event text and code, then seven values the cash desk always sends as 0. */
typedef int32_t (*VideoStatusFn)(int32_t channel, const char* event, int32_t code, int32_t a1, int32_t a2,
                                 int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7);
typedef int32_t (*VideoClearFn)(int32_t channel);

#ifdef __cplusplus
}
#endif

#endif
