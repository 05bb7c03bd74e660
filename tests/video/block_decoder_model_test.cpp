// The tuned decoder against a plain model that decodes pixel by pixel, reading one byte at a
// time exactly as the block codes are defined: many random pictures of every block code, with
// offsets near and far (some leaving the reference buffer), undefined opcodes, random change
// maps, several picture sizes and pictures whose data runs out part way. Back picture, screen,
// bytes used and the pointer calls must all be the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "video/block_decoder.h"

namespace qivo {
namespace {

using Bytes = std::vector<uint8_t>;

// A cursor over the coded picture that says when the data runs out.
struct Reader {
    const Bytes& code;
    size_t at;
    bool out = false;
    uint8_t next() {
        if (at >= code.size()) {
            out = true;
            return 0;
        }
        return code[at++];
    }
};

// One block by the rules: the 64 pixels, or nothing when the block is left as it was (an
// undefined opcode, or a source block that leaves the reference buffer). The reader stops at
// the code's last byte; `out` is set when the data ends first.
std::optional<std::array<uint8_t, 64>> model_block(Reader& in, const Bytes& reference,
                                                   uint32_t position) {
    std::array<uint8_t, 64> pixels{};
    const uint8_t opcode = in.next();
    const uint8_t mode = opcode & 0xC0;
    int32_t d = 0;
    auto source_ok = [&] {
        const int64_t first = int64_t{position} + d;
        return first >= 0 && first + 7 * 320 + 8 <= 64000;
    };
    auto ref = [&](uint32_t i) {
        return reference[static_cast<size_t>(int64_t{position} + d + (i / 8) * 320 + i % 8)];
    };
    if (mode != MODE_SPECIAL) {
        const uint16_t raw = static_cast<uint16_t>((opcode & 0x3F) << 8 | in.next());
        d = (raw & 0x2000) != 0 ? int32_t{raw} - 16384 : int32_t{raw};
        const bool ok = source_ok();
        if (mode == MODE_COPY) {
            for (uint32_t i = 0; i < 64 && ok; ++i) {
                pixels[i] = ref(i);
            }
        } else if (mode == MODE_COPY_DOTS) {
            uint32_t k = in.next();
            for (uint32_t i = 0; i < 64; ++i) {
                if (k > 0) {
                    pixels[i] = ok ? ref(i) : 0;
                    --k;
                } else {
                    pixels[i] = in.next();
                    k = in.next();
                }
            }
        } else {
            uint32_t k = in.next();
            bool copying = true;
            for (uint32_t i = 0; i < 64; ++i) {
                if (copying && k > 0) {
                    pixels[i] = ok ? ref(i) : 0;
                    --k;
                } else if (copying) {
                    k = in.next();
                    pixels[i] = in.next();
                    copying = false;
                } else if (k > 0) {
                    pixels[i] = in.next();
                    --k;
                } else {
                    k = in.next();
                    pixels[i] = ok ? ref(i) : 0;
                    copying = true;
                }
            }
        }
        if (!ok) {
            return std::nullopt;
        }
        return pixels;
    }
    switch (opcode) {
        case OP_FILL: {
            const uint8_t c = in.next();
            pixels.fill(c);
            return pixels;
        }
        case OP_SHADE: {
            const uint16_t word = static_cast<uint16_t>(in.next() << 8);
            const uint16_t offset = static_cast<uint16_t>(word | in.next());
            const uint16_t raw = offset & 0x3FFF;
            d = (raw & 0x2000) != 0 ? int32_t{raw} - 16384 : int32_t{raw};
            const uint16_t high = static_cast<uint16_t>(in.next() << 8);
            const auto delta = static_cast<int16_t>(high | in.next());
            if (!source_ok()) {
                return std::nullopt;
            }
            for (uint32_t i = 0; i < 64; ++i) {
                // Bright stays bright: the sum does not wrap at 16 bits.
                const int s = ref(i) + delta;
                pixels[i] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
            }
            return pixels;
        }
        case OP_QUARTERS: {
            uint8_t q[4];
            for (uint8_t& c : q) {
                c = in.next();
            }
            for (uint32_t i = 0; i < 64; ++i) {
                pixels[i] = q[(i / 8 >= 4 ? 2 : 0) + (i % 8 >= 4 ? 1 : 0)];
            }
            return pixels;
        }
        case OP_SQUARES: {
            uint8_t s[16];
            for (uint8_t& c : s) {
                c = in.next();
            }
            for (uint32_t i = 0; i < 64; ++i) {
                pixels[i] = s[(i / 16) * 4 + (i % 8) / 2];
            }
            return pixels;
        }
        case OP_RAW:
            for (uint8_t& p : pixels) {
                p = in.next();
            }
            return pixels;
        default:
            return std::nullopt;
    }
}

class RecordingGuard : public PointerGuard {
public:
    void guard_pointer_row(uint16_t y) override { calls.push_back(y); }
    void unguard_pointer() override { calls.push_back(-1); }
    std::vector<int> calls;
};

struct Outcome {
    Bytes back, screen;
    size_t used = 0;
    std::vector<int> calls;
};

Outcome model_frame(const PictureLayout& layout, const Bytes& reference, const Bytes& code,
                    Bytes back, Bytes screen, const ChangeMap& map) {
    Outcome o;
    Reader in{code, 0};
    uint32_t entry = 0;
    bool stopped = false;
    for (uint32_t r = 0; r < layout.block_rows && !stopped; ++r) {
        o.calls.push_back(layout.top + 8 * static_cast<int>(r));
        for (uint32_t c = 0; c < layout.block_cols; ++c, ++entry) {
            const uint32_t position = layout.offset + r * 2560 + c * 8;
            const size_t start = in.at;
            const auto pixels = model_block(in, reference, position);
            if (in.out) {
                in.at = start;  // a block code that runs out is not decoded at all
                stopped = true;
                break;
            }
            if (!pixels) {
                continue;
            }
            for (uint32_t i = 0; i < 64; ++i) {
                const uint32_t at = position + (i / 8) * 320 + i % 8;
                back[at] = (*pixels)[i];
                if (map[entry] != 0) {
                    screen[at] = (*pixels)[i];
                }
            }
        }
    }
    o.calls.push_back(-1);
    o.back = std::move(back);
    o.screen = std::move(screen);
    o.used = in.at;
    return o;
}

// 32-bit draws, so that the arithmetic on them stays in uint32_t.
struct Random {
    std::mt19937 engine;
    uint32_t operator()() { return static_cast<uint32_t>(engine()); }
};

// A random block code of every kind; offsets mostly near (motion) and sometimes anywhere.
void random_block(Random& rng, Bytes& code) {
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    auto offset = [&]() -> uint16_t {
        if (rng() % 8 == 0) {
            return static_cast<uint16_t>(rng() & 0x3FFF);
        }
        const int dy = static_cast<int>(rng() % 9) - 4;
        const int dx = static_cast<int>(rng() % 17) - 8;
        return static_cast<uint16_t>((dy * 320 + dx) & 0x3FFF);
    };
    // Counts that make runs of every length, ending in and past the block.
    auto count = [&]() -> uint8_t {
        switch (rng() % 4) {
            case 0:
                return 0;
            case 1:
                return static_cast<uint8_t>(rng() % 4);
            case 2:
                return static_cast<uint8_t>(rng() % 20);
            default:
                return byte();
        }
    };
    const uint32_t kind = rng() % 12;
    if (kind <= 5) {  // the copy modes, most often
        const uint16_t raw = offset();
        const uint8_t mode = kind <= 2 ? MODE_COPY : kind <= 3 ? MODE_COPY_DOTS : MODE_COPY_RUNS;
        code.push_back(static_cast<uint8_t>(mode | raw >> 8));
        code.push_back(static_cast<uint8_t>(raw & 0xFF));
        if (mode == MODE_COPY) {
            return;
        }
        uint32_t pixel = count();
        code.push_back(static_cast<uint8_t>(pixel));
        if (mode == MODE_COPY_DOTS) {
            while (pixel < 64) {
                code.push_back(byte());
                const uint8_t k = count();
                code.push_back(k);
                pixel += 1u + k;
            }
            return;
        }
        while (pixel < 64) {
            const uint8_t n = count() % 64;  // literal run of n + 1
            code.push_back(n);
            for (uint32_t i = 0; i <= n; ++i) {
                code.push_back(byte());
            }
            pixel += 1u + n;
            if (pixel >= 64) {
                break;
            }
            const uint8_t k = count();
            code.push_back(k);
            pixel += 1u + k;
        }
        return;
    }
    switch (kind) {
        case 6:
            code.insert(code.end(), {OP_FILL, byte()});
            return;
        case 7: {
            const uint16_t raw = offset();
            const uint16_t top = (raw & 0x2000) != 0 ? static_cast<uint16_t>((rng() % 4) << 14) : 0;
            const uint16_t word = static_cast<uint16_t>(raw | top);
            // Small deltas, or any 16-bit word.
            const auto d = static_cast<uint16_t>(rng() % 4 == 0 ? rng() & 0xFFFF : rng() % 81 - 40);
            code.insert(code.end(), {OP_SHADE, static_cast<uint8_t>(word >> 8),
                                     static_cast<uint8_t>(word & 0xFF),
                                     static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d & 0xFF)});
            return;
        }
        case 8:
            code.insert(code.end(), {OP_QUARTERS, byte(), byte(), byte(), byte()});
            return;
        case 9:
            code.push_back(OP_SQUARES);
            for (int i = 0; i < 16; ++i) {
                code.push_back(byte());
            }
            return;
        case 10:
            code.push_back(OP_RAW);
            for (int i = 0; i < 64; ++i) {
                code.push_back(byte());
            }
            return;
        default: {
            uint8_t undefined;
            do {
                undefined = static_cast<uint8_t>(0xC2 + rng() % (0xFE - 0xC2 + 1));
            } while (undefined == OP_QUARTERS || undefined == OP_SQUARES);
            code.push_back(undefined);
            return;
        }
    }
}

Bytes random_bytes(Random& rng, size_t size) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(rng() & 0xFF);
    }
    return bytes;
}

TEST(BlockDecoderModel, RandomPicturesDecodeAsThePixelByPixelRulesSay) {
    const std::pair<uint16_t, uint16_t> sizes[] = {{320, 200}, {160, 96}, {8, 8},
                                                   {312, 192}, {16, 200}, {320, 8}};
    Random rng{std::mt19937(20240611)};
    for (int round = 0; round < 240; ++round) {
        const auto [width, height] = sizes[round % 6];
        const PictureLayout layout = make_picture_layout(width, height);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(width) + "x" +
                     std::to_string(height));
        const Bytes reference = random_bytes(rng, PICTURE_BYTES);
        const Bytes back = random_bytes(rng, PICTURE_BYTES);
        const Bytes screen = random_bytes(rng, PICTURE_BYTES);
        ChangeMap map{};
        const uint32_t map_kind = rng() % 4;  // all, none, random, runs
        for (size_t i = 0; i < map.size(); ++i) {
            map[i] = map_kind == 0   ? 1
                     : map_kind == 1 ? 0
                     : map_kind == 2 ? static_cast<uint8_t>(rng() % 3)
                                     : static_cast<uint8_t>((i / 7) % 2);
        }
        // Whole-block copies often repeat their neighbour's offset (still and panned areas), so
        // half of them are followed by the same code again.
        Bytes code;
        size_t last = 0;
        for (uint32_t block = 0; block < uint32_t{layout.block_cols} * layout.block_rows; ++block) {
            const bool copy =
                !code.empty() && code.size() - last == 2 && (code[last] & 0xC0) == MODE_COPY;
            const size_t start = code.size();
            if (copy && rng() % 2 == 0) {
                code.insert(code.end(), {code[last], code[last + 1]});
            } else {
                random_block(rng, code);
            }
            last = start;
        }
        if (round % 5 == 4) {
            code.resize(rng() % (code.size() + 1));  // the data runs out part way
        }

        const Outcome expected = model_frame(layout, reference, code, back, screen, map);
        Outcome got{back, screen, 0, {}};
        RecordingGuard guard;
        // The decoder is handed exactly the picture's bytes, as the reader hands it a record's.
        Bytes exact = code;
        exact.shrink_to_fit();
        if (exact.empty()) {
            exact.reserve(1);  // a picture of no bytes still lies somewhere in the ring
        }
        got.used = decode_block_frame(layout, reference.data(), exact.data(), exact.size(),
                                      got.back.data(), got.screen.data(), map, guard);
        ASSERT_EQ(got.used, expected.used);
        ASSERT_EQ(guard.calls, expected.calls);
        ASSERT_TRUE(got.back == expected.back) << "back picture differs";
        ASSERT_TRUE(got.screen == expected.screen) << "screen differs";

        // Without a screen nothing but the back picture is written.
        Bytes back_only = back;
        RecordingGuard quiet;
        EXPECT_EQ(decode_block_frame(layout, reference.data(), exact.data(), exact.size(),
                                     back_only.data(), nullptr, map, quiet),
                  expected.used);
        ASSERT_TRUE(back_only == expected.back) << "back picture differs without a screen";
    }
}

// Every block a copy from one offset: each block row is one run, whose first or last source
// block may just leave the reference buffer (at its start or its end) while the rest stay in.
TEST(BlockDecoderModel, RunsOfOneOffsetDecodeAsTheRulesSay) {
    const int32_t offsets[] = {0, 1, 7, 8, 9, -1, -8, 320, -320, 321, -2560, 2560, 8191, -8192};
    const std::pair<uint16_t, uint16_t> sizes[] = {{320, 200}, {304, 184}, {16, 16}};
    Random rng{std::mt19937(7)};
    const Bytes reference = random_bytes(rng, PICTURE_BYTES);
    const Bytes back = random_bytes(rng, PICTURE_BYTES);
    const Bytes screen = random_bytes(rng, PICTURE_BYTES);
    ChangeMap map{};
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = static_cast<uint8_t>(i % 5 != 3);
    }
    for (const auto& [width, height] : sizes) {
        const PictureLayout layout = make_picture_layout(width, height);
        for (const int32_t offset : offsets) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", offset " +
                         std::to_string(offset));
            const auto raw = static_cast<uint16_t>(offset & 0x3FFF);
            Bytes code;
            for (uint32_t b = 0; b < uint32_t{layout.block_cols} * layout.block_rows; ++b) {
                code.insert(code.end(),
                            {static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw & 0xFF)});
            }
            const Outcome expected = model_frame(layout, reference, code, back, screen, map);
            Outcome got{back, screen, 0, {}};
            RecordingGuard guard;
            got.used = decode_block_frame(layout, reference.data(), code.data(), code.size(),
                                          got.back.data(), got.screen.data(), map, guard);
            ASSERT_EQ(got.used, expected.used);
            ASSERT_TRUE(got.back == expected.back) << "back picture differs";
            ASSERT_TRUE(got.screen == expected.screen) << "screen differs";
        }
    }
}

}  // namespace
}  // namespace qivo
