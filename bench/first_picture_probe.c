/* Tells when the player first shows a picture, for the whole-program run of tools/bench.sh.
 *
 * Loaded into the player with LD_PRELOAD, it stands in front of SDL_UpdateTexture, through which
 * the host window receives every picture it shows. The first picture with any pixel that is not
 * black (the cleared screen of the graphics mode is all black; a movie's first frame is not)
 * writes one line on standard error:
 *     qivo-probe first-picture <CLOCK_MONOTONIC nanoseconds>
 * The caller compares it with the same clock read just before it started the player. Then the
 * call goes on to SDL unchanged. The player itself is not changed or rebuilt for this. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

typedef int (*UpdateTexture)(SDL_Texture*, const SDL_Rect*, const void*, int);

static int shown = 0;

static int has_colour(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    int width = 0, height = 0;
    if (rect != NULL) {
        width = rect->w;
        height = rect->h;
    } else if (SDL_QueryTexture(texture, NULL, NULL, &width, &height) != 0) {
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        const uint32_t* line = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * pitch);
        for (int x = 0; x < width; ++x) {
            if ((line[x] & 0xFFFFFFu) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    static UpdateTexture next = NULL;
    if (next == NULL) {
        next = (UpdateTexture)dlsym(RTLD_NEXT, "SDL_UpdateTexture");
        if (next == NULL) {
            return -1;
        }
    }
    if (!shown && pixels != NULL && has_colour(texture, rect, pixels, pitch)) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        shown = 1;
        fprintf(stderr, "qivo-probe first-picture %lld\n",
                (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        fflush(stderr);
    }
    return next(texture, rect, pixels, pitch);
}
