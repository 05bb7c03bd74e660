#include "codec/encode_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "codec/picture_quality.h"
#include "support/programs.h"
#include "support/test_clips.h"

namespace qivo::codec {
namespace {

namespace fs = std::filesystem;

// --quality is the error allowed where the rate would allow more: the lower it is, the smaller
// the movie and the further its pictures from the frames.
TEST(EncodeJob, LowerQualityMakesASmallerMovieFurtherFromItsFrames) {
    const test::TempDir temp;
    const fs::path& dir = temp.path();
    EncodeJob job;
    job.frames = test::write_clip(dir / "in", test::Clip::ZOOM, 160, 96, 20);
    job.output = dir / "M.QVO";
    uint64_t last_bytes = UINT64_MAX;
    double last_psnr = INFINITY;
    for (const int quality : {100, 85, 60, 30}) {
        SCOPED_TRACE(quality);
        job.quality = quality;
        const EncodeReport report = run_encode_job(job);
        const double psnr = report.summary.quality.psnr();
        EXPECT_LT(report.summary.file_bytes, last_bytes);
        EXPECT_LT(psnr, last_psnr);
        EXPECT_EQ(report.summary.quality.pictures(), 20u);
        last_bytes = report.summary.file_bytes;
        last_psnr = psnr;
    }
}

// PSNR over red, green and blue from the mean squared error of all pictures together, as video
// tools give it; SSIM 1 for equal pictures and less for noise.
TEST(PictureQuality, PsnrAndSsim) {
    const std::vector<uint8_t> grey(16 * 16 * 3, 100);
    std::vector<uint8_t> off_by_two = grey, noisy = grey;
    for (size_t i = 0; i < noisy.size(); ++i) {
        off_by_two[i] = 102;
        noisy[i] = static_cast<uint8_t>(i * 37 % 200);
    }
    PictureQuality same;
    same.add(grey, grey, 16, 16);
    EXPECT_TRUE(std::isinf(same.psnr()));
    EXPECT_DOUBLE_EQ(same.ssim(), 1.0);

    PictureQuality two;
    two.add(grey, off_by_two, 16, 16);  // error 4 per channel
    two.add(grey, grey, 16, 16);        // error 0: the mean is 2
    EXPECT_NEAR(two.psnr(), 10 * std::log10(255.0 * 255.0 / 2), 1e-9);

    PictureQuality bad;
    bad.add(grey, noisy, 16, 16);
    EXPECT_LT(bad.ssim(), 0.5);
    EXPECT_EQ(PictureQuality().psnr(), 0.0);
}

}  // namespace
}  // namespace qivo::codec
