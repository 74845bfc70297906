#pragma once
// Colours: RGBA components from 0 to 1, shared as `std::shared_ptr<UIColor>`.

#include <memory>

#include "coregraphics/CGContext.h"

class UIColor;
using UIColorPtr = std::shared_ptr<UIColor>;

class UIColor {
public:
    UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) : color_{red, green, blue, alpha} {}
    explicit UIColor(CGColor color) : color_(color) {}

    static UIColorPtr colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static UIColorPtr colorWithWhite(CGFloat white, CGFloat alpha);
    static UIColorPtr blackColor();
    static UIColorPtr whiteColor();
    static UIColorPtr grayColor();       // white 0.5
    static UIColorPtr lightGrayColor();  // white 2/3
    static UIColorPtr darkGrayColor();   // white 1/3
    static UIColorPtr clearColor();
    static UIColorPtr redColor();

    // The same colour with another alpha.
    UIColorPtr colorWithAlphaComponent(CGFloat alpha) const;
    // Sets the current context's fill colour, stroke colour, or both.
    void setFill() const;
    void setStroke() const;
    void set() const;

    CGColor cgColor() const { return color_; }
    CGFloat red() const { return color_.red; }
    CGFloat green() const { return color_.green; }
    CGFloat blue() const { return color_.blue; }
    CGFloat alpha() const { return color_.alpha; }
    bool operator==(const UIColor& o) const { return color_ == o.color_; }

private:
    CGColor color_;
};
