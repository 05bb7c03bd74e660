// The ways the host window enlarges the 320x200 picture, by the names the user gives them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qivo {

enum class ScaleMode {
    // Whole factors on each axis, then one smooth last step to the 4:3 size: every picture pixel
    // is the same size within one screen pixel, and edges stay crisp.
    SHARP,
    // Whole factors only, black around: every picture pixel is exactly the same block.
    INTEGER,
    // Nearest neighbour straight to the 4:3 size: some lines a screen pixel taller than others.
    NEAREST,
    // SHARP with a dark scan line through every picture line and a slight horizontal softness.
    CRT,
};

inline constexpr std::array<ScaleMode, 4> SCALE_MODES = {ScaleMode::SHARP, ScaleMode::INTEGER,
                                                         ScaleMode::NEAREST, ScaleMode::CRT};

constexpr std::string_view scale_mode_name(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::SHARP:
            return "sharp";
        case ScaleMode::INTEGER:
            return "integer";
        case ScaleMode::NEAREST:
            return "nearest";
        case ScaleMode::CRT:
            return "crt";
    }
    return "sharp";
}

constexpr std::optional<ScaleMode> scale_mode_named(std::string_view name) {
    for (const ScaleMode mode : SCALE_MODES) {
        if (scale_mode_name(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

}  // namespace qivo
