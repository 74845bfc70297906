// The back ends the view layer reaches through CGDrawingLibrary.h, set as this library
// loads.

#include "coregraphics/CGBitmapContext.h"
#include "coregraphics/CGDrawingLibrary.h"
#include "coregraphics/NSTextPango.h"
#include "coregraphics/UIImageDecoding.h"

namespace {

CGSize measureText(const std::string& text, CGFloat width, const NSAttributes& attributes) {
    return NSTextLayout(nullptr, text, width, attributes);
}

// Every bitmap context the view layer asks for is a Cairo `CGBitmapContext`.
std::unique_ptr<CGContext> makeBitmapContext(int width, int height, CGFloat scale) {
    return std::make_unique<CGBitmapContext>(width, height, scale);
}

CGImageRef bitmapImage(const CGContext& context) {
    // For any other kind of context, such as a recording context, the cast yields null and so does
    // the result.
    const auto* bitmap = dynamic_cast<const CGBitmapContext*>(&context);
    return bitmap ? bitmap->makeImage() : nullptr;
}

// `constinit` makes this table constant-initialized, so it is complete before any dynamic
// initializer in the library runs, including the one below.
constinit const CGDrawingBackEnds backEnds{
    .faceInstalled = &NSTextFaceInstalled,
    .measureText = &measureText,
    .decodeImage = &CGImageDecode,
    .makeBitmapContext = &makeBitmapContext,
    .bitmapImage = &bitmapImage,
};
// The comma expression registers the table during this library's static initialization; the bool
// exists only to carry that side effect.
const bool registered = (CGDrawingSetBackEnds(&backEnds), true);

}  // namespace
