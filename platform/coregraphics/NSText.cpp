#include "coregraphics/NSText.h"

#include <map>
#include <mutex>

#include "coregraphics/CGDrawingLibrary.h"
#include "foundation/FatalError.h"

namespace {

// Short names for the face table.
constexpr CGFontWeight kWeightNormal = CGFontWeight::normal, kWeightBold = CGFontWeight::bold;
constexpr CGFontStretch kStretchCondensed = CGFontStretch::condensed, kStretchNormal = CGFontStretch::normal;

struct FaceEntry {
    const char* face;  // the installed face, as reported
    const char* family;
    CGFontWeight weight;
    CGFontStretch stretch;
    const char* file;  // the file fontconfig must resolve to
    // Horizontal scale of the glyphs, for a substitute wider than the face it stands for.
    double scaleX = 1;
};

// The platform names the product uses, and the face that stands in for each. DejaVu Sans
// runs wider than Helvetica Neue; the medium weight takes the condensed bold face, whose
// widths come closest, so the panel's subtitle stays on one line. The condensed black
// face takes the narrowest heavy face there is, Nimbus Sans Narrow Bold, drawn narrower
// still to the widths of the face it stands for, so the panel's title keeps to its line.
const std::map<std::string, FaceEntry>& faceTable() {
    static const std::map<std::string, FaceEntry> table = {
        {"HelveticaNeue", {"DejaVu Sans", "DejaVu Sans", kWeightNormal, kStretchNormal, "DejaVuSans.ttf"}},
        {"HelveticaNeue-Medium",
         {"DejaVu Sans Condensed Bold", "DejaVu Sans", kWeightBold, kStretchCondensed, "DejaVuSansCondensed-Bold.ttf"}},
        {"HelveticaNeue-Bold", {"DejaVu Sans Bold", "DejaVu Sans", kWeightBold, kStretchNormal, "DejaVuSans-Bold.ttf"}},
        {"HelveticaNeue-CondensedBlack",
         {"Nimbus Sans Narrow Bold", "Nimbus Sans Narrow", kWeightBold, kStretchNormal, "NimbusSansNarrow-Bold.otf",
          0.75}},
        {".SFUI-Regular", {"DejaVu Sans", "DejaVu Sans", kWeightNormal, kStretchNormal, "DejaVuSans.ttf"}},
        {".SFUI-Semibold", {"DejaVu Sans Bold", "DejaVu Sans", kWeightBold, kStretchNormal, "DejaVuSans-Bold.ttf"}},
    };
    return table;
}

const FaceEntry& checkedFace(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, bool> checked;
    auto it = faceTable().find(name);
    if (it == faceTable().end()) fatalError("UIFont: no face for the font name \"" + name + "\"");
    std::lock_guard lock(mutex);
    auto [c, inserted] = checked.try_emplace(name, false);
    const FaceEntry& e = it->second;
    if (inserted) c->second = CGDrawing().faceInstalled(e.family, e.weight, e.stretch, e.file);
    if (!c->second)
        fatalError("UIFont: the face \"" + std::string(e.file) + "\" for \"" + name + "\" is not installed");
    return e;
}

}  // namespace

UIFontPtr UIFont::fontWithName(const std::string& name, CGFloat size) {
    const FaceEntry& e = checkedFace(name);
    return std::make_shared<UIFont>(name, e.face, e.family, e.weight, e.stretch, size, e.scaleX);
}

UIFontPtr UIFont::systemFontOfSize(CGFloat size) { return fontWithName(".SFUI-Regular", size); }
UIFontPtr UIFont::boldSystemFontOfSize(CGFloat size) { return fontWithName(".SFUI-Semibold", size); }

UIFontPtr UIFont::fontWithSize(CGFloat size) const { return fontWithName(name_, size); }

void NSShadow::set() const {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGColor color = shadowColor ? shadowColor->cgColor() : CGColor{0, 0, 0, 1.0 / 3.0};
    c->setShadow(shadowOffset, shadowBlurRadius, color);
}

CGRect NSString::boundingRectWithSize(CGSize size, int, const NSAttributes& attributes) const {
    CGSize s = CGDrawing().measureText(text_, size.width, attributes);
    return CGRectMake(0, 0, s.width, s.height);
}

void NSString::drawInRect(CGRect rect, const NSAttributes& attributes) const {
    if (auto c = UIGraphicsGetCurrentContext()) c->drawText(text_, rect, attributes);
}

void NSString::drawAtPoint(CGPoint point, const NSAttributes& attributes) const {
    if (auto c = UIGraphicsGetCurrentContext()) c->drawText(text_, CGRectMake(point.x, point.y, 0, 0), attributes);
}

CGSize NSString::sizeWithAttributes(const NSAttributes& attributes) const {
    return CGDrawing().measureText(text_, 0, attributes);
}
