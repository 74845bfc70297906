// Snapshots of both knob pages at the design size and at twice it, written for a person to
// open, with a few pixel probes of what must be there.

#include <gtest/gtest.h>

#include <filesystem>

#include "PanelTestSupport.h"
#include "coregraphics/CGBitmapContext.h"

namespace {

std::string snapshotFolder() {
    const std::string folder = QBP_PANEL_SNAPSHOTS;
    std::filesystem::create_directories(folder);
    return folder;
}

std::unique_ptr<CGBitmapContext> drawPanel(QuoltBrinPhaserView& panel, CGFloat scale) {
    const CGRect b = panel.bounds();
    auto bitmap = std::make_unique<CGBitmapContext>(int(b.size.width), int(b.size.height), scale);
    UIGraphicsPushContext(bitmap.get());
    panel.draw(b);
    UIGraphicsPopContext();
    return bitmap;
}

}  // namespace

TEST(PanelSnapshot, BothPagesAtOneAndTwoTimesTheDesignSize) {
    struct Case {
        const char* file;
        CGSize size;
        bool mainPage;
    } cases[] = {
        {"panel-main-1024x400.png", {1024, 400}, true},
        {"panel-lfo-1024x400.png", {1024, 400}, false},
        {"panel-main-2048x800.png", {2048, 800}, true},
        {"panel-lfo-2048x800.png", {2048, 800}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PanelScene scene(c.size);
        StdoutCapture quiet;
        auto& base = scene.base();
        base.isMainVisible = c.mainPage;
        // Values as the audio unit's defaults would set them, and one held knob.
        // clang-format off
        for (auto [address, value] : std::vector<std::pair<NSInteger, float>>{
                 {5, 0.33f}, {6, 0.66f}, {7, 0.33f}, {8, 0.25f}, {9, 0.33f}, {10, 0.5f}, {11, 0.5f}, {12, 0.25f},
                 {13, 0.33f}, {14, 0.0f}, {15, 0.5f}, {16, 0.5f}, {17, 13}, {18, 14}, {28, 24}, {19, 15}})
            // clang-format on
            scene.panel->setParameter(address, value);
        base.isBypassActive = true;
        base.textDisplay = "Phaser Depth\nfloat: 0.33 | midi: 41";
        auto bitmap = drawPanel(*scene.panel, 1);
        ASSERT_TRUE(bitmap->writePNG(snapshotFolder() + "/" + c.file));

        const CGFloat s = c.size.width / 1024;
        // The panel face is the main colour; outside the panel's rounded rectangle is clear.
        const CGPixel face = bitmap->pixelAt(int(30 * s), int(200 * s));
        EXPECT_NEAR(face.red, 0.93 * 255, 1);
        EXPECT_EQ(bitmap->pixelAt(int(5 * s), int(5 * s)).alpha, 0);
    }
}
