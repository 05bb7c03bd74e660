// How near the pictures a movie shows come to the pictures it was made from: the peak
// signal-to-noise ratio over red, green and blue (the mean squared error of all pictures
// together, as video tools report it), and the structural similarity of their lightness.
#pragma once

#include <cstdint>
#include <span>

namespace qivo::codec {

class PictureQuality {
public:
    // Two pictures of `width` x `height` pixels, red, green and blue bytes each, line after line.
    void add(std::span<const uint8_t> wanted, std::span<const uint8_t> shown, uint16_t width,
             uint16_t height);

    uint64_t pictures() const { return pictures_; }
    // In decibels; INFINITY when every picture came back exactly, 0 with no pictures.
    double psnr() const;
    // Mean over all pictures, 1 for identical pictures; 0 with no pictures.
    double ssim() const;

private:
    uint64_t pictures_ = 0;
    double squared_error_ = 0;  // sum over pictures of each picture's mean squared error
    double ssim_ = 0;           // sum over pictures
};

}  // namespace qivo::codec
