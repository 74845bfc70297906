#pragma once
// The backdrop behind the editor panel: one rounded rectangle, 2 points inside the
// control's rectangle with corners of radius 4, filled with the grey of the display
// contrast that the editor's brightness slider sets.
//
// [main] Created, set and drawn on the main thread.

#include <memory>

#include "coregraphics/CoreGraphics.h"
#include "extension/interface/ResizingBehavior.h"
#include "uikit/UIControl.h"

// The backdrop's drawer, in the frame's own size.
class PluginFrameBaseEx {
public:
    using ResizingBehavior = ::ResizingBehavior;
    virtual ~PluginFrameBaseEx() = default;

    CGFloat contrast = 0.25;
    UIColorPtr mainColor = UIColor::lightGrayColor();  // not drawn
    // Recorded by each drawing whose mapping applies a scale; nothing reads it.
    CGSize viewScale{1, 1};

    virtual void draw(CGRect frame = CGRectMake(0, 0, 512, 384),
                      ResizingBehavior resizing = ResizingBehavior::aspectFit);
};

class PluginFrameEx : public UIControl {
public:
    explicit PluginFrameEx(CGRect frame = CGRectZero);

    // Grey level of the fill, 0 black to 1 white; shows at the next drawing.
    float contrast = 0.15f;
    UIColorPtr mainColor = UIColor::lightGrayColor();

    void draw(CGRect rect) override;

private:
    std::shared_ptr<PluginFrameBaseEx> baseClass_ = std::make_shared<PluginFrameBaseEx>();
};
