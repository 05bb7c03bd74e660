// A sprite as the drawing code keeps it in memory: a 16-bit width, a 16-bit height, then width *
// height palette indices line after line. A sprite with its save area is two of these back to
// back, so the pointer code allocates one block of sprite_pair_size bytes and finds the save
// sprite right after the first one's pixels.
//
// Sprite is a view: it never owns its bytes. It remembers how many bytes it may use, so a size
// that does not fit the memory behind it is refused instead of running over it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qivo {

inline constexpr size_t SPRITE_HEADER_BYTES = 4;

// Bytes of a sprite followed by its save area: 2 * width * height + 8.
constexpr size_t sprite_pair_size(uint16_t width, uint16_t height) {
    return 2 * size_t{width} * size_t{height} + 2 * SPRITE_HEADER_BYTES;
}

class Sprite {
public:
    Sprite() = default;
    Sprite(uint8_t* bytes, size_t capacity) : bytes_(bytes), capacity_(capacity) {}

    // Width and height are kept little-endian in the first four bytes, as the machine stores them.
    uint16_t width() const { return read_u16(0); }
    uint16_t height() const { return read_u16(2); }
    size_t pixel_count() const { return size_t{width()} * size_t{height()}; }

    uint8_t* pixels() const { return bytes_ + SPRITE_HEADER_BYTES; }
    uint8_t* bytes() const { return bytes_; }
    size_t capacity() const { return capacity_; }

    // True when the memory behind the view holds a sprite of this size.
    bool fits(uint16_t width, uint16_t height) const {
        return bytes_ != nullptr && capacity_ >= SPRITE_HEADER_BYTES &&
               size_t{width} * size_t{height} <= capacity_ - SPRITE_HEADER_BYTES;
    }
    // True when the view holds a whole sprite of the size that its header gives.
    bool valid() const {
        return bytes_ != nullptr && capacity_ >= SPRITE_HEADER_BYTES && fits(width(), height());
    }

    // Stores width and height; false, with nothing written, when the pixels would not fit.
    bool set_size(uint16_t width, uint16_t height) {
        if (!fits(width, height)) {
            return false;
        }
        write_u16(0, width);
        write_u16(2, height);
        return true;
    }

    // The sprite that begins right after this one's pixels: the save area of a pair.
    Sprite following() const {
        if (!valid()) {
            return {};
        }
        const size_t used = SPRITE_HEADER_BYTES + pixel_count();
        return Sprite(bytes_ + used, capacity_ - used);
    }

private:
    uint16_t read_u16(size_t at) const {
        if (bytes_ == nullptr || capacity_ < SPRITE_HEADER_BYTES) {
            return 0;
        }
        return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    void write_u16(size_t at, uint16_t value) {
        bytes_[at] = static_cast<uint8_t>(value & 0xFF);
        bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
    }

    uint8_t* bytes_ = nullptr;
    size_t capacity_ = 0;
};

}  // namespace qivo
