/*
 * Loads images from bytes, files or bundle resources and draws them. Every loader ends in
 * imageWithData, which wraps the bitmap the drawing library decodes, and drawInRect flips the
 * context to show it upright.
 */
#include "coregraphics/UIImage.h"

#include <fstream>
#include <iterator>

#include "coregraphics/CGDrawingLibrary.h"
#include "foundation/Bundle.h"

namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

UIImagePtr namedIn(const std::string& name, const Bundle& bundle) {
    // A path that exists but does not decode falls through to the next extension.
    for (const char* ext : {"", "png"}) {
        auto path = bundle.pathForResource(name, ext);
        if (!path) continue;
        if (auto image = UIImage::imageWithContentsOfFile(*path)) return image;
    }
    return nullptr;
}

}  // namespace

UIImagePtr UIImage::imageWithData(const std::string& data) {
    // An empty file or buffer is null without reaching the decoder.
    if (data.empty()) return nullptr;
    auto image = CGDrawing().decodeImage(data);
    return image ? std::make_shared<UIImage>(std::move(image)) : nullptr;
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path) {
    auto data = readFile(path);
    return data ? imageWithData(*data) : nullptr;
}

UIImagePtr UIImage::imageNamed(const std::string& name) {
    auto main = Bundle::main();
    return main ? namedIn(name, *main) : nullptr;
}

UIImagePtr UIImage::imageNamed(const std::string& name, const Bundle& bundle) {
    if (auto image = namedIn(name, bundle)) return image;
    return nullptr;
}

CGSize UIImage::size() const { return {CGFloat(image_->width()), CGFloat(image_->height())}; }

// The bitmap call puts row 0 at maxY; flipping about the rect's middle shows it upright.
void UIImage::drawInRect(CGRect rect) const {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    c->saveGState();
    // With y mapped to minY + maxY - y the rect lands on itself: for y 10 and height 20, 10 goes
    // to 30 and 30 to 10.
    c->translateCTM(0, CGRectGetMinY(rect) + CGRectGetMaxY(rect));
    c->scaleCTM(1, -1);
    c->drawImage(rect, image_);
    c->restoreGState();
}
