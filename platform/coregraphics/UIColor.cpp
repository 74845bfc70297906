/*
 * Colour values wrapping a CGColor: the factories build new shared objects from components, and
 * the set calls copy the colour into the current graphics context.
 */
#include "coregraphics/UIColor.h"

UIColorPtr UIColor::colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return std::make_shared<UIColor>(r, g, b, a);
}
// White gives equal red, green and blue, so grayColor is (0.5, 0.5, 0.5, 1).
UIColorPtr UIColor::colorWithWhite(CGFloat w, CGFloat a) { return std::make_shared<UIColor>(w, w, w, a); }
UIColorPtr UIColor::blackColor() { return colorWithWhite(0, 1); }
UIColorPtr UIColor::whiteColor() { return colorWithWhite(1, 1); }
UIColorPtr UIColor::grayColor() { return colorWithWhite(0.5, 1); }
UIColorPtr UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3.0, 1); }
UIColorPtr UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3.0, 1); }
UIColorPtr UIColor::clearColor() { return colorWithWhite(0, 0); }
UIColorPtr UIColor::redColor() { return colorWithRed(1, 0, 0, 1); }

UIColorPtr UIColor::colorWithAlphaComponent(CGFloat alpha) const {
    return colorWithRed(color_.red, color_.green, color_.blue, alpha);
}

void UIColor::setFill() const {
    // Does nothing when there is no current context.
    if (auto c = UIGraphicsGetCurrentContext()) c->setFillColor(color_);
}
void UIColor::setStroke() const {
    if (auto c = UIGraphicsGetCurrentContext()) c->setStrokeColor(color_);
}
void UIColor::set() const {
    setFill();
    setStroke();
}
