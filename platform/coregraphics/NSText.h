#pragma once
// Fonts, paragraph styles, shadows and attributed text, measured and drawn with Pango in
// the drawing library (CGDrawingLibrary.h), which the first measure or font loads.
//
// `UIFont::fontWithName` resolves the platform's PostScript names through an explicit
// table to installed faces (DejaVu, Nimbus Sans Narrow); a name that is not in the table, or whose face
// fontconfig cannot find exactly, stops the program, so no face is ever substituted
// silently. Text is laid out top-aligned and word-wrapped to a width, or, when the
// paragraph style truncates its tail, each paragraph kept to one line that ends with an
// ellipsis where it does not fit; alignment 0 is left, 1 centre, 2 right. Sizes are in
// user-space units.

#include <memory>
#include <string>

#include "coregraphics/CGDrawingLibrary.h"
#include "coregraphics/UIColor.h"

class UIFont;
using UIFontPtr = std::shared_ptr<UIFont>;

class UIFont {
public:
    // Stops the program for a name the table does not know.
    static UIFontPtr fontWithName(const std::string& name, CGFloat size);
    static UIFontPtr systemFontOfSize(CGFloat size);
    static UIFontPtr boldSystemFontOfSize(CGFloat size);

    const std::string& fontName() const { return name_; }
    CGFloat pointSize() const { return size_; }
    // The installed face that draws it ("DejaVu Sans Condensed Bold"), and what the drawing
    // library asks its text engine for: family, weight and width.
    const std::string& faceName() const { return face_; }
    const std::string& familyName() const { return family_; }
    CGFontWeight weight() const { return weight_; }
    CGFontStretch stretch() const { return stretch_; }
    UIFontPtr fontWithSize(CGFloat size) const;

    // How much narrower (below 1) the face is drawn than it is made.
    CGFloat horizontalScale() const { return scaleX_; }

    UIFont(std::string name, std::string face, std::string family, CGFontWeight weight, CGFontStretch stretch,
           CGFloat size, CGFloat scaleX = 1)
        : name_(std::move(name)),
          face_(std::move(face)),
          family_(std::move(family)),
          weight_(weight),
          stretch_(stretch),
          size_(size),
          scaleX_(scaleX) {}

private:
    std::string name_, face_, family_;
    CGFontWeight weight_;
    CGFontStretch stretch_;
    CGFloat size_;
    CGFloat scaleX_;
};

enum NSTextAlignment { NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2 };

// Word wrapping, or one line that ends with "…" where it does not fit its width.
enum NSLineBreakMode { NSLineBreakByWordWrapping = 0, NSLineBreakByTruncatingTail = 4 };

class NSParagraphStyle {
public:
    NSTextAlignment alignment() const { return alignment_; }
    void setAlignment(NSTextAlignment a) { alignment_ = a; }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }

private:
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    NSLineBreakMode lineBreakMode_ = NSLineBreakByWordWrapping;
};
using NSMutableParagraphStyle = NSParagraphStyle;
using NSParagraphStylePtr = std::shared_ptr<NSParagraphStyle>;

class NSShadow {
public:
    CGSize shadowOffset{0, -3};
    CGFloat shadowBlurRadius = 0;
    UIColorPtr shadowColor;  // none: black at one third
    // Sets it as the current context's shadow.
    void set() const;
};
using NSShadowPtr = std::shared_ptr<NSShadow>;

// The attribute dictionary of the platform: one field per key it uses.
struct NSAttributes {
    UIFontPtr font;                      // NSFontAttributeName; none: the 12-unit system font
    UIColorPtr foregroundColor;          // NSForegroundColorAttributeName; none: black
    NSParagraphStylePtr paragraphStyle;  // NSParagraphStyleAttributeName; none: left
};

enum NSStringDrawingOptions { NSStringDrawingUsesLineFragmentOrigin = 1 };

class NSString {
public:
    explicit NSString(std::string text) : text_(std::move(text)) {}
    // The size of the laid-out text: wrapped to `size.width` (unbounded when infinite or 0);
    // the origin is zero.
    CGRect boundingRectWithSize(CGSize size, int options, const NSAttributes& attributes) const;
    // Draws into the current context, top-aligned, wrapped to the rect's width, not clipped.
    void drawInRect(CGRect rect, const NSAttributes& attributes) const;
    // One line from the point, unwrapped.
    void drawAtPoint(CGPoint point, const NSAttributes& attributes) const;
    CGSize sizeWithAttributes(const NSAttributes& attributes) const;

private:
    std::string text_;
};

class NSAttributedString {
public:
    NSAttributedString(std::string text, NSAttributes attributes)
        : text_(std::move(text)), attributes_(std::move(attributes)) {}
    const std::string& string() const { return text_; }
    const NSAttributes& attributes() const { return attributes_; }
    CGRect boundingRectWithSize(CGSize size, int options) const {
        return NSString(text_).boundingRectWithSize(size, options, attributes_);
    }
    void drawInRect(CGRect rect) const { NSString(text_).drawInRect(rect, attributes_); }

private:
    std::string text_;
    NSAttributes attributes_;
};
