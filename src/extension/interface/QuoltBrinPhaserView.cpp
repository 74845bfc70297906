/*
 * Connects the panel's drawing state to the editor controller and to touches. setParameter routes
 * each incoming address to the contrast, the bypass, an edited value or a controller number, and
 * redraws. Touches are resolved against hotspot paths and converted with the origin and scale that
 * drawMain last recorded, so a drawing must come before any hit test. A press stores the key in
 * hotspotMode_ along with its start point and value. Each move recomputes the value from that
 * start, and the release runs one last move before it clears the key.
 */
#include "extension/interface/QuoltBrinPhaserView.h"

#include <algorithm>
#include <cmath>

#include "extension/interface/AudioUnitViewController.h"
#include "extension/interface/QuoltBrinPhaserPanelKeys.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"

namespace {

// This is the smallest distance a drag keeps between the low and high split values. With the high
// split at 0.6, the low split cannot be dragged above 0.55.
constexpr CGFloat kSplitGap = 0.05;

// A controller number from a parameter value, truncated toward zero; a value that is no
// number means no controller.
NSInteger controllerNumber(float value) {
    // NaN and infinities become -1, the same as having no controller.
    if (!std::isfinite(value)) return -1;
    // Clamping before the cast keeps the conversion in range. For example, 12.9 becomes 12, -0.5
    // becomes 0 and 1e30 becomes 1e18.
    return NSInteger(std::clamp(double(value), -1e18, 1e18));
}

}  // namespace

// --- Rows of the key tables ---

const PanelHotspot* panelHotspot(std::string_view key) {
    // The search is linear in table order. Every key in the table is non-empty and distinct, so
    // the empty key finds nothing.
    for (const PanelHotspot& hotspot : kPanelHotspots)
        if (key == hotspot.key) return &hotspot;
    return nullptr;
}

bool QuoltBrinPhaserViewBase::*panelActiveFlag(const PanelHotspot& hotspot) {
    // The range row has no kPanelControls index, so it gets its own flag. Controller boxes raise
    // their control's controllerActive flag, while knobs and split handles raise valueActive.
    switch (hotspot.kind) {
    case PanelKeyKind::caption:
    case PanelKeyKind::display: return nullptr;
    case PanelKeyKind::bypass: return &QuoltBrinPhaserViewBase::isButtonBypassActive;
    case PanelKeyKind::presets: return &QuoltBrinPhaserViewBase::isButtonPresetsActive;
    case PanelKeyKind::mainPage: return &QuoltBrinPhaserViewBase::isButtonMainActive;
    case PanelKeyKind::lfoPage: return &QuoltBrinPhaserViewBase::isButtonLFOActive;
    case PanelKeyKind::range: return &QuoltBrinPhaserViewBase::isRangeActive;
    case PanelKeyKind::controller: return kPanelControls[hotspot.control].controllerActive;
    case PanelKeyKind::knob:
    case PanelKeyKind::splitLP:
    case PanelKeyKind::splitHP: return kPanelControls[hotspot.control].valueActive;
    }
    // This is reached only by a kind value that the enum does not name.
    return nullptr;
}

// --- The panel ---

QuoltBrinPhaserView::QuoltBrinPhaserView(CGRect frame)
    : UIControl(frame), baseClass_(std::make_shared<QuoltBrinPhaserViewBase>()) {}

void QuoltBrinPhaserView::setViewController(const std::shared_ptr<AudioUnitViewController>& controller) {
    viewController_ = controller;
    // The drawing state keeps its own weak link so that it can find the audio unit by itself.
    baseClass_->viewController = controller;
}

std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> QuoltBrinPhaserView::audioUnit() const {
    const auto controller = viewController();
    // Returns null once the controller has gone.
    return controller ? controller->audioUnit() : nullptr;
}

void QuoltBrinPhaserView::draw(CGRect) {
    // A hidden panel skips drawMain, so the hotspot paths, origin and scale keep the values from
    // the last visible drawing.
    if (isHidden()) return;
    // drawMain also rebuilds the hotspot paths and records the origin and scale that
    // designLocation reads.
    baseClass_->drawMain(bounds(), QuoltBrinPhaserViewBase::ResizingBehavior0::aspectFit);
}

void QuoltBrinPhaserView::setFocus(bool) { setNeedsDisplay(); }

void QuoltBrinPhaserView::setContrast(CGFloat contrast) {
    // The two colours mirror each other. For example, a contrast of 0.25 gives a main grey of 0.25
    // and a contrast grey of 0.75.
    baseClass_->colorContrast = UIColor::colorWithRed(1 - contrast, 1 - contrast, 1 - contrast, 1);
    baseClass_->colorMain = UIColor::colorWithRed(contrast, contrast, contrast, 1);
    setNeedsDisplay();
}

void QuoltBrinPhaserView::setParameter(NSInteger address, float value) {
    // The tests run in this order: contrast, bypass, an edited parameter, then the companion of
    // one. An address that matches none only prints and redraws.
    if (address == NSInteger(kPanelContrastAddress)) {
        setContrast(value);
        // Besides recolouring, the contrast is passed back to the delegate as option 0.
        delegate.call(&QuoltBrinPhaserViewDelegate::onQuoltBrinPhaserViewOption, kPanelOptionContrast, value);
    } else if (address == NSInteger(kPanelBypassAddress)) {
        // Only exactly 1.0 turns bypass on; 0.5, for instance, reads as off.
        baseClass_->isBypassActive = value == 1.0f;
    } else if (const PanelControl* control = panelControlOf(address)) {
        // The value is stored as given, with no clamp, and the display text is refreshed from the
        // audio unit's own value.
        baseClass_.get()->*control->value = value;
        updateDisplay(address);
    } else if (const PanelControl* driven = panelControlOf(quoltParameterOfCompanion(AUParameterAddress(address)))) {
        // For example, 64.7 becomes controller 64.
        baseClass_.get()->*driven->controller = controllerNumber(value);
    }
    print("editor received parameter : address: " + std::to_string(address) + ", value: " + numberText(value));
    setNeedsDisplay();
}

void QuoltBrinPhaserView::updateDisplay(NSInteger address) {
    // The text stays empty, which clears the display, when there is no unit, no tree or no such
    // parameter.
    std::string text;
    const auto unit = audioUnit();
    const auto tree = unit ? unit->parameterTree() : nullptr;
    if (const auto parameter = tree ? tree->parameterWithAddress(AUParameterAddress(address)) : nullptr) {
        const float v = parameter->value();
        // For example, a value of 0.5 gives 63.5, which shows as midi 63.
        const float midi = v * 127.0f;
        text = parameter->displayName() + "\nfloat: " + numberText(v) +
               " | midi: " + std::to_string(controllerNumber(midi));
    }
    baseClass_->textDisplay = text;
    setNeedsDisplay();
}

// --- Hotspots ---

bool QuoltBrinPhaserView::hitTest(CGPoint location, const UIBezierPath& path) const {
    // Both the location and the paths are in design units, because the paths are built inside the
    // design space.
    return path.containsPoint(location);
}

const PanelHotspot* QuoltBrinPhaserView::hotspotAt(CGPoint location) const {
    const PanelHotspot* found = nullptr;
    // Besides the common chain, only the page chosen by isMainVisible is tested.
    const PanelChain page = baseClass_->isMainVisible ? PanelChain::mainPage : PanelChain::lfoPage;
    // The common chain first; a hit on the shown page's chain replaces its key.
    for (PanelChain chain : {PanelChain::common, page}) {
        for (const PanelHotspot& hotspot : kPanelHotspots) {
            // Inside a chain the first hit in table order wins. This dereferences each path, so
            // drawMain must have built them first.
            if (hotspot.chain != chain || !hitTest(location, *(baseClass_.get()->*hotspot.path))) continue;
            found = &hotspot;
            break;
        }
    }
    return found;
}

void QuoltBrinPhaserView::setHotspotMode(CGPoint location) {
    const PanelHotspot* hotspot = hotspotAt(location);
    // When no key is hit, the mode is the empty string, and every later handler treats that as
    // nothing held.
    hotspotMode_ = hotspot ? hotspot->key : "";
    print(hotspotMode_);
}

bool QuoltBrinPhaserView::takesWheelDragAtPoint(CGPoint point) const {
    // The point arrives in view coordinates and is converted before testing.
    const PanelHotspot* hotspot = hotspotAt(designLocation(point));
    return hotspot && panelKindDrags(hotspot->kind);
}

CGPoint QuoltBrinPhaserView::designLocation(CGPoint p) const {
    const CGPoint origin = baseClass_->viewOrigin();
    const CGSize scale = baseClass_->viewScale();
    // For example, origin (12, 0) and scale 0.5 turn view point (112, 50) into design point (200,
    // 100).
    return {(p.x - origin.x) / scale.width, (p.y - origin.y) / scale.height};
}

void QuoltBrinPhaserView::setHeldFlag(bool held) {
    const PanelHotspot* hotspot = panelHotspot(hotspotMode_);
    // With no key held there is no flag to set.
    if (!hotspot) return;
    // The caption and the display have no flag, so they stay unmarked.
    if (auto flag = panelActiveFlag(*hotspot)) baseClass_.get()->*flag = held;
}

void QuoltBrinPhaserView::report(NSInteger address, float value) {
    delegate.call(&QuoltBrinPhaserViewDelegate::onQuoltBrinPhaserViewParameter, address, value);
}

// --- Touches ---

void QuoltBrinPhaserView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    const auto controller = viewController();
    const auto d = delegate.lock();
    // Only the first touch of the set is used below.
    if (!controller || !d || touches.empty()) return;

    startLocation_ = designLocation(touches.front()->locationInView(this));
    setHotspotMode(startLocation_);
    const PanelHotspot* hotspot = panelHotspot(hotspotMode_);
    if (!hotspot) {
        // A touch on no key leaves the controller's lock released.
        controller->touchesLocked = false;
        return;
    }
    controller->touchesLocked = true;
    setHeldFlag(true);
    auto& base = *baseClass_;
    switch (hotspot->kind) {
    case PanelKeyKind::knob:
    case PanelKeyKind::splitLP:
    // The value at the press is what every move is measured from.
    case PanelKeyKind::splitHP: savedValue_ = base.*kPanelControls[hotspot->control].value; break;
    case PanelKeyKind::controller:
        // Controller numbers are scaled to 0…1 so that the same drag arithmetic applies; for
        // example, 64 becomes about 0.504, and a move multiplies back by 127.
        savedValue_ = CGFloat(base.*kPanelControls[hotspot->control].controller) / 127.0;
        break;
    case PanelKeyKind::range:
        // Both ends are saved so that a drag on the range moves them together.
        savedValue_ = base.valueSplitLP;
        savedValue2_ = base.valueSplitHP;
        break;
    case PanelKeyKind::bypass:
        // Bypass toggles and reports on the press itself, sending 1 for on and 0 for off.
        base.isBypassActive = !base.isBypassActive;
        d->onQuoltBrinPhaserViewParameter(NSInteger(kPanelBypassAddress), base.isBypassActive ? 1.0f : 0.0f);
        break;
    case PanelKeyKind::presets: d->onQuoltBrinPhaserViewOption(kPanelOptionPresets, 1.0f); break;
    case PanelKeyKind::mainPage:
    // Either page button flips isMainVisible.
    case PanelKeyKind::lfoPage: base.isMainVisible = !base.isMainVisible; break;
    case PanelKeyKind::caption:
    case PanelKeyKind::display: break;
    }
    setNeedsDisplay();
    sendActionsForControlEvents(UIControl::touchDown);
}

void QuoltBrinPhaserView::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (!viewController() || !delegate || hotspotMode_.empty() || touches.empty()) return;

    auto& base = *baseClass_;
    const CGSize scale = base.viewScale();
    const CGPoint p = designLocation(touches.front()->locationInView(this));
    // These are displacements from the press point, not from the previous move, so each move
    // recomputes from savedValue_.
    const CGFloat dX = (p.x - startLocation_.x) / scale.width * scaler_;
    const CGFloat dY = (p.y - startLocation_.y) / scale.height * scaler_;

    const PanelHotspot* hotspot = panelHotspot(hotspotMode_);
    const PanelKeyKind kind = hotspot ? hotspot->kind : PanelKeyKind::caption;
    if (panelKindDrags(kind)) {
        const float divisor = panelKindIsSplit(kind) ? 500.0f : 100.0f;
        // Moving up or right lowers change, which raises the value. For example, a knob dragged
        // 100 units up with a factor of 1 gives change = -0.5, taking 0.2 to 0.7. The same drag on
        // a split gives only -0.1.
        float change = float(dY - dX) / 2.0f / divisor * base.getScalingFactor();
        change = std::clamp(change, -1.0f, 1.0f);
        auto valueFrom = [change](CGFloat start) {
            const CGFloat v = start - change;
            // Each new value is held to 0…1.
            return v < 0 ? 0.0 : v >= 1 ? 1.0 : v;
        };
        const CGFloat v = valueFrom(savedValue_);
        // Rows 0 and 1 of kPanelControls are the low and high splits.
        const auto lp = NSInteger(kPanelControls[0].address), hp = NSInteger(kPanelControls[1].address);
        switch (kind) {
        case PanelKeyKind::knob: {
            const PanelControl& control = kPanelControls[hotspot->control];
            base.*control.value = v;
            report(NSInteger(control.address), float(v));
            break;
        }
        case PanelKeyKind::controller: {
            const PanelControl& control = kPanelControls[hotspot->control];
            // Truncates; for example, 0.5 gives controller 63.
            base.*control.controller = NSInteger(v * 127);
            // Reports the integer controller number, not a 0…1 value, at the companion address.
            report(NSInteger(control.controllerAddress()), float(base.*control.controller));
            break;
        }
        case PanelKeyKind::splitLP:
            // A value within the gap of the high split is dropped, and the handle stays at its
            // previous value instead of moving to the limit.
            if (v > base.valueSplitHP - kSplitGap) break;
            base.valueSplitLP = v;
            report(lp, float(v));
            break;
        case PanelKeyKind::splitHP:
            if (v < base.valueSplitLP + kSplitGap) break;
            base.valueSplitHP = v;
            report(hp, float(v));
            break;
        case PanelKeyKind::range: {
            // The low end moves and is reported first, and then the high end is checked against
            // the low value just set.
            if (v > base.valueSplitHP - kSplitGap) break;
            base.valueSplitLP = v;
            report(lp, float(v));
            const CGFloat high = valueFrom(savedValue2_);
            if (high < base.valueSplitLP + kSplitGap) break;
            base.valueSplitHP = high;
            report(hp, float(high));
            break;
        }
        default: break;
        }
    }
    setNeedsDisplay();
    sendActionsForControlEvents(UIControl::valueChanged);
}

void QuoltBrinPhaserView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    const auto controller = viewController();
    if (!controller) return;
    // The final move reports the release position even when no move event came after the last
    // change.
    touchesMoved(touches, event);
    setHeldFlag(false);
    // Clearing the key makes any later move return early.
    hotspotMode_.clear();
    controller->touchesLocked = false;
    setNeedsDisplay();
    // Where the finger is lifted, in the view's own coordinates.
    const bool inside = !touches.empty() && CGRectContainsPoint(bounds(), touches.front()->locationInView(this));
    sendActionsForControlEvents(inside ? UIControl::touchUpInside : UIControl::touchUpOutside);
}

void QuoltBrinPhaserView::touchesCancelled(const UITouchSet&, UIEvent*) {
    const auto controller = viewController();
    if (!controller) return;
    // A cancel runs no final move, so the values from the last move stay as they are.
    controller->touchesLocked = false;
    setHeldFlag(false);
    setNeedsDisplay();
    sendActionsForControlEvents(UIControl::touchCancel);
}
