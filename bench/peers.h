// What people use instead for 256-colour animation, written and read with the usual libraries:
// an animated GIF (giflib) whose frames after the first are the rectangle that changed, as GIF
// optimisers write them, with a colour table of their own where the palette changed; and LZ4
// (liblz4) of each picture on its own, or of its difference (XOR) from the picture before.
#pragma once

#include <gif_lib.h>
#include <lz4.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// --- GIF -------------------------------------------------------------------------------------

// A picture of the animation: `pixels` are width * height indices, `dac` 768 6-bit entries.
struct GifFrame {
    const uint8_t* pixels;
    const uint8_t* dac;
};

inline uint8_t dac_to_rgb(uint8_t v) {
    return static_cast<uint8_t>((v & 0x3F) << 2 | (v & 0x3F) >> 4);
}

inline ColorMapObject* gif_colour_map(const uint8_t* dac) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = dac_to_rgb(dac[i * 3]);
        colours[i].Green = dac_to_rgb(dac[i * 3 + 1]);
        colours[i].Blue = dac_to_rgb(dac[i * 3 + 2]);
    }
    return GifMakeMapObject(256, colours);
}

inline int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// An animated GIF at 15 frames a second of frames[first..]. frames[first] is written whole,
// unless it is diffed against frames[first - 1] (first > 0); each later frame is the rectangle
// that changed, kept over the picture before it, or the whole picture with a colour table of its
// own when its palette changed.
inline Bytes gif_animation(int width, int height, const std::vector<GifFrame>& frames,
                           size_t first = 0) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    if (gif == nullptr) {
        throw std::runtime_error("EGifOpen failed");
    }
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = gif_colour_map(frames[first].dac);
    EGifPutScreenDesc(gif, width, height, 8, 0, global);
    GifFreeMapObject(global);
    const uint8_t loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const uint8_t repeat[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    EGifPutExtensionBlock(gif, sizeof repeat, repeat);
    EGifPutExtensionTrailer(gif);
    for (size_t t = first; t < frames.size(); ++t) {
        const GifFrame& frame = frames[t];
        int left = 0, top = 0, right = width - 1, bottom = height - 1;
        const bool new_palette = t > 0 && std::memcmp(frame.dac, frames[t - 1].dac, 768) != 0;
        if (t > 0 && !new_palette) {
            left = width, top = height, right = -1, bottom = -1;
            const uint8_t* before = frames[t - 1].pixels;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (frame.pixels[y * width + x] != before[y * width + x]) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
                }
            }
            if (right < 0) {
                left = top = right = bottom = 0;
            }
        }
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = 7;  // hundredths: about 15 frames a second
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        ColorMapObject* local = new_palette ? gif_colour_map(frame.dac) : nullptr;
        EGifPutImageDesc(gif, left, top, right - left + 1, bottom - top + 1, false, local);
        if (local != nullptr) {
            GifFreeMapObject(local);
        }
        for (int y = top; y <= bottom; ++y) {
            EGifPutLine(gif, const_cast<GifPixelType*>(frame.pixels + y * width + left),
                        right - left + 1);
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) {
        throw std::runtime_error("EGifCloseFile failed");
    }
    return out;
}

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

inline int gif_read(GifFileType* gif, GifByteType* to, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(length), source->size - source->at);
    std::memcpy(to, source->data + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

// Decodes a GIF record by record, each image straight into its place on `canvas` (the logical
// screen, `canvas_width` pixels a line) over what is there, as an animation with "do not dispose"
// frames is shown. The colour tables are read but not applied: like the player's pictures, the
// canvas holds palette indices. Returns the images decoded, or -1 when the GIF is damaged.
inline int gif_decode(const Bytes& bytes, uint8_t* canvas, int canvas_width) {
    GifSource source{bytes.data(), bytes.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, gif_read, &error);
    if (gif == nullptr) {
        return -1;
    }
    int images = 0;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    bool ok = true;
    while (ok && record != TERMINATE_RECORD_TYPE) {
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            ok = false;
            break;
        }
        switch (record) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) != GIF_OK) {
                    ok = false;
                    break;
                }
                const GifImageDesc& desc = gif->Image;
                if (desc.Interlace || desc.Left + desc.Width > canvas_width ||
                    desc.Left + desc.Width > gif->SWidth || desc.Top + desc.Height > gif->SHeight) {
                    ok = false;
                    break;
                }
                for (int y = 0; y < desc.Height && ok; ++y) {
                    ok = DGifGetLine(gif, canvas + (desc.Top + y) * canvas_width + desc.Left,
                                     desc.Width) == GIF_OK;
                }
                ++images;
                break;
            }
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* extension = nullptr;
                ok = DGifGetExtension(gif, &code, &extension) == GIF_OK;
                while (ok && extension != nullptr) {
                    ok = DGifGetExtensionNext(gif, &extension) == GIF_OK;
                }
                break;
            }
            default:
                break;
        }
    }
    DGifCloseFile(gif, &error);
    return ok ? images : -1;
}

// --- LZ4 -------------------------------------------------------------------------------------

inline Bytes lz4_compress(const uint8_t* data, size_t size) {
    Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(size))));
    const int length = LZ4_compress_default(reinterpret_cast<const char*>(data),
                                            reinterpret_cast<char*>(out.data()),
                                            static_cast<int>(size), static_cast<int>(out.size()));
    if (length <= 0) {
        throw std::runtime_error("LZ4_compress_default failed");
    }
    out.resize(static_cast<size_t>(length));
    return out;
}

// The picture `after` as its XOR with `before`, compressed: unchanged pixels become runs of 0.
inline Bytes lz4_compress_xor(const uint8_t* before, const uint8_t* after, size_t size) {
    Bytes difference(size);
    for (size_t i = 0; i < size; ++i) {
        difference[i] = static_cast<uint8_t>(before[i] ^ after[i]);
    }
    return lz4_compress(difference.data(), size);
}

// Decompresses into `out` (exactly `size` bytes). False when the data is damaged.
inline bool lz4_decode(const Bytes& packed, uint8_t* out, size_t size) {
    return LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                               reinterpret_cast<char*>(out), static_cast<int>(packed.size()),
                               static_cast<int>(size)) == static_cast<int>(size);
}

// The XOR form: `out` = `before` XOR the decompressed difference, with `scratch` for the
// difference; the two pictures take turns as the player's do.
inline bool lz4_decode_xor(const Bytes& packed, const uint8_t* before, uint8_t* out,
                           uint8_t* scratch, size_t size) {
    if (!lz4_decode(packed, scratch, size)) {
        return false;
    }
    // Eight pixels at a time: a byte loop would make the peer look slower than it need be.
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, before + i, 8);
        std::memcpy(&b, scratch + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < size; ++i) {
        out[i] = static_cast<uint8_t>(before[i] ^ scratch[i]);
    }
    return true;
}

}  // namespace bench
