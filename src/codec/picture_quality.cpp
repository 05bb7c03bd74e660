/*
 * Measures how close shown pictures come to wanted ones, one pair at a time. add works out each
 * picture's mean squared error over every red, green and blue byte and the mean structural
 * similarity of the two lightness images, and adds both to running sums. psnr and ssim then divide
 * by the number of pictures, so each picture counts once whatever its size, and PSNR is taken from
 * the mean error rather than averaged per picture.
 */
#include "codec/picture_quality.h"

#include <cmath>
#include <vector>

namespace qivo::codec {

namespace {

// Lightness as video measures it (BT.601 luma), 0..255.
std::vector<float> luma(std::span<const uint8_t> rgb, size_t pixels) {
    std::vector<float> y(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        // The weights add up to 1, so white (255, 255, 255) gives 255 and black gives 0.
        y[i] = 0.299f * rgb[i * 3] + 0.587f * rgb[i * 3 + 1] + 0.114f * rgb[i * 3 + 2];
    }
    return y;
}

// Structural similarity over 8x8 windows, four pixels apart.
double structural_similarity(const std::vector<float>& a, const std::vector<float>& b, int width,
                             int height) {
    // These constants keep flat windows from dividing by nearly zero: two equal, constant windows
    // have va = vb = cov = 0, and the ratio becomes (2m² + C1)C2 / ((2m² + C1)C2) = 1.
    constexpr double C1 = (0.01 * 255) * (0.01 * 255);
    constexpr double C2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    int windows = 0;
    // Windows step by 4, so neighbours overlap by half: a 320x200 picture gives 79 x 49 = 3871
    // windows. A picture smaller than 8 in either direction has none, and counts as 1.
    for (int y = 0; y + 8 <= height; y += 4) {
        for (int x = 0; x + 8 <= width; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j) {
                const size_t row = static_cast<size_t>(y + j) * width + x;
                for (int i = 0; i < 8; ++i) {
                    const double va = a[row + i], vb = b[row + i];
                    sa += va;
                    sb += vb;
                    saa += va * va;
                    sbb += vb * vb;
                    sab += va * vb;
                }
            }
            const double n = 64;
            const double ma = sa / n, mb = sb / n;
            // Population variance and covariance come from the sums as E[v²] − mean².
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            sum +=
                ((2 * ma * mb + C1) * (2 * cov + C2)) / ((ma * ma + mb * mb + C1) * (va + vb + C2));
            ++windows;
        }
    }
    return windows == 0 ? 1.0 : sum / windows;
}

}  // namespace

void PictureQuality::add(std::span<const uint8_t> wanted, std::span<const uint8_t> shown,
                         uint16_t width, uint16_t height) {
    const size_t pixels = static_cast<size_t>(width) * height;
    // An empty picture or a buffer that is too short is skipped and not counted.
    if (pixels == 0 || wanted.size() < pixels * 3 || shown.size() < pixels * 3) {
        return;
    }
    double sum = 0;
    for (size_t i = 0; i < pixels * 3; ++i) {
        const double d = static_cast<double>(wanted[i]) - shown[i];
        sum += d * d;
    }
    squared_error_ += sum / static_cast<double>(pixels * 3);
    ssim_ += structural_similarity(luma(wanted, pixels), luma(shown, pixels), width, height);
    ++pictures_;
}

double PictureQuality::psnr() const {
    if (pictures_ == 0) {
        return 0;
    }
    const double mse = squared_error_ / static_cast<double>(pictures_);
    // Example: a mean squared error of 1 gives 10·log10(65025) ≈ 48.13 dB.
    return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double PictureQuality::ssim() const {
    return pictures_ == 0 ? 0 : ssim_ / static_cast<double>(pictures_);
}

}  // namespace qivo::codec
