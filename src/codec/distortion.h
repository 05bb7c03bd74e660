// What showing one palette entry where another was wanted costs the picture, in units that the
// block encoder weighs against bytes: the squared OkLab distance between the two colours as the
// DAC shows them, times DISTORTION_UNIT. Exact coding (indexed input kept as it is) makes every
// other index cost so much that no saving of bytes is worth it.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/oklab.h"
#include "codec/palette.h"

namespace qivo::codec {

// Units of distortion in one squared OkLab distance: a pixel off by 1/1024 of the way from
// black to white in lightness costs one unit.
inline constexpr double DISTORTION_UNIT = 1024.0 * 1024.0;

class Distortion {
public:
    // Indices are exact or wrong: any other index costs EXACT_MISS.
    static Distortion exact();
    static Distortion perceptual(const Palette& palette);

    uint32_t operator()(uint8_t wanted, uint8_t shown) const {
        return table_[static_cast<size_t>(wanted) * 256 + shown];
    }
    const uint32_t* row(uint8_t wanted) const { return table_.data() + size_t{wanted} * 256; }
    bool is_exact() const { return exact_; }

    // The palette entry that best stands for a group of wanted pixels shown as one colour: the
    // entry nearest to their mean colour. Exact distortion has no such entry and gives the
    // first pixel's index, which is right whenever the group is of one index.
    uint8_t representative(const uint8_t* wanted, const uint8_t* pixels, int count) const;

    static constexpr uint32_t EXACT_MISS = 1u << 24;

private:
    Distortion() = default;
    uint8_t nearest_to(int red, int green, int blue) const;

    bool exact_ = true;
    std::vector<uint32_t> table_;           // [wanted * 256 + shown]
    std::vector<uint8_t> colours_;          // 8-bit red, green, blue of each entry as shown
    std::vector<Lab> labs_;                 // each entry in OkLab
    mutable std::vector<int16_t> nearest_;  // by 6-bit red, green, blue: -1 until looked up
};

}  // namespace qivo::codec
