#pragma once
// Images: decoded with gdk-pixbuf (PNG, JPEG) into a premultiplied bitmap (`CGImage`) by the
// drawing library (CGDrawingLibrary.h), which the first decode loads.

#include <memory>
#include <string>

#include "coregraphics/CGContext.h"

class Bundle;
class UIImage;
using UIImagePtr = std::shared_ptr<UIImage>;

class UIImage {
public:
    explicit UIImage(CGImageRef image) : image_(std::move(image)) {}
    // "<name>" or "<name>.png" from the resources of the main bundle, or of `bundle`; null
    // when there is none or it does not decode.
    static UIImagePtr imageNamed(const std::string& name);
    static UIImagePtr imageNamed(const std::string& name, const Bundle& bundle);
    // Null when the bytes are no image gdk-pixbuf can decode.
    static UIImagePtr imageWithData(const std::string& data);
    static UIImagePtr imageWithContentsOfFile(const std::string& path);

    // In points (one point per pixel).
    CGSize size() const;
    const CGImageRef& CGImage() const { return image_; }
    // Draws the picture upright into `rect` of the current context.
    void drawInRect(CGRect rect) const;

private:
    CGImageRef image_;
};

// `UIImagePNGRepresentation` is the drawing library's (UIImageDecoding.h).
