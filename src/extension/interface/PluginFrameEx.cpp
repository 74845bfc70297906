/*
 * Draws the editor's backdrop as one grey rounded rectangle. Before each drawing, the control
 * copies its grey level and colour into a shared drawer. The drawer maps a design the size of the
 * frame onto the frame, then fills a rectangle inset by 2 points with that grey.
 */
#include "extension/interface/PluginFrameEx.h"

#include "extension/interface/PanelDrawing.h"

void PluginFrameBaseEx::draw(CGRect frame, ResizingBehavior resizing) {
    auto c = panel_drawing::currentContext();
    // An empty frame has no scale to map by, and nothing to fill.
    if (CGRectGetWidth(frame) == 0 || CGRectGetHeight(frame) == 0) return;
    CGContextSaveGState(c);
    const CGRect design = CGRectMake(0, 0, CGRectGetWidth(frame), CGRectGetHeight(frame));
    panel_drawing::enterDesignSpace(c, design, resizingApply(resizing, design, frame, &viewScale));
    auto path = UIBezierPath::bezierPathWithRoundedRect(
        CGRectMake(2, 2, CGRectGetWidth(frame) - 4, CGRectGetHeight(frame) - 4), 4);
    UIColor::colorWithRed(contrast, contrast, contrast, 1)->setFill();
    path->fill();
    CGContextRestoreGState(c);
}

PluginFrameEx::PluginFrameEx(CGRect frame) : UIControl(frame) {}

void PluginFrameEx::draw(CGRect rect) {
    // The copy happens at every drawing, so a change to the control's contrast shows only when it
    // is next drawn.
    baseClass_->contrast = contrast;
    baseClass_->mainColor = mainColor;
    baseClass_->draw(rect);
}
