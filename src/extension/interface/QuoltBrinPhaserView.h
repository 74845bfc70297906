#pragma once
// The plug-in editor's control panel: a control that draws the phaser's parameters on a
// fixed 1024 × 400 design (QuoltBrinPhaserViewBase.h) scaled into its bounds, takes the
// values the audio unit reports, and turns touches into parameter edits and options.
//
// The editor controller sets `delegate` and `viewController`, pushes every parameter with
// `setParameter` (once after connecting, then on every change) and calls `setContrast` from
// its brightness slider. A press resolves the control under the finger (its hotspot key),
// marks it held, acts at once on the buttons (Bypass reports parameter 1, Presets asks for
// option 1000, MAIN and LFO switch the knob page); each move maps the whole movement since
// the press to a new value and reports it; the release runs one last move. While a control
// is held the controller's `touchesLocked` stays true. The panel sends its own control
// events: touch-down, value-changed, touch-up-inside or -outside, touch-cancel.
//
// [main] Everything runs on the main thread; no locks. Received parameters print one line
// directly to standard output, and so does every resolved hotspot key.

#include <memory>
#include <string>

#include "extension/interface/QuoltBrinPhaserViewBase.h"
#include "foundation/WeakDelegate.h"
#include "uikit/UIControl.h"

// The panel's reports to the editor controller.
class QuoltBrinPhaserViewDelegate {
public:
    virtual ~QuoltBrinPhaserViewDelegate() = default;
    // A parameter (an address of the parameter table) was edited on the panel.
    virtual void onQuoltBrinPhaserViewParameter(NSInteger address, float value) = 0;
    // Option 0 carries the display contrast; option 1000 asks for the preset browser.
    virtual void onQuoltBrinPhaserViewOption(NSInteger address, float value) = 0;
};

struct PanelHotspot;

class QuoltBrinPhaserView : public UIControl {
public:
    explicit QuoltBrinPhaserView(CGRect frame = CGRectZero);

    // Back references: the editor controller owns the panel.
    std::shared_ptr<AudioUnitViewController> viewController() const { return viewController_.lock(); }
    // Also hands the controller to the drawing state.
    void setViewController(const std::shared_ptr<AudioUnitViewController>& controller);
    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> audioUnit() const;
    WeakDelegate<QuoltBrinPhaserViewDelegate> delegate;
    const std::shared_ptr<QuoltBrinPhaserViewBase>& baseClass() const { return baseClass_; }

    // Requests a redraw; the argument is not used.
    void setFocus(bool focus);
    // Main colour grey c, contrast colour grey 1 - c; not clamped.
    void setContrast(CGFloat contrast);
    // One parameter of the audio unit into the panel; prints "editor received parameter : …".
    void setParameter(NSInteger address, float value);

    // Touch state, for inspection.
    const std::string& hotspotMode() const { return hotspotMode_; }
    CGPoint startLocation() const { return startLocation_; }
    CGFloat savedValue() const { return savedValue_; }
    CGFloat savedValue2() const { return savedValue2_; }
    CGFloat scaler() const { return scaler_; }

    // Knobs, controller boxes and the split handles take a wheel drag; the drawn buttons,
    // which act as a touch begins, do not.
    bool takesWheelDragAtPoint(CGPoint point) const override;

    void draw(CGRect rect) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    void updateDisplay(NSInteger address);
    void setHotspotMode(CGPoint location);
    // The hotspot under a place in design units; null for none.
    const PanelHotspot* hotspotAt(CGPoint location) const;
    bool hitTest(CGPoint location, const UIBezierPath& path) const;
    // A place in the view in design units, by the origin and scale of the last drawing.
    CGPoint designLocation(CGPoint point) const;
    void setHeldFlag(bool held);
    void report(NSInteger address, float value);

    std::weak_ptr<AudioUnitViewController> viewController_;
    std::shared_ptr<QuoltBrinPhaserViewBase> baseClass_;
    std::string hotspotMode_;
    CGPoint startLocation_{0, 0};  // the press, in design units
    CGFloat scaler_ = 1.0;         // drag sensitivity
    CGFloat savedValue_ = 0;       // the held control's value at the press
    CGFloat savedValue2_ = 0;      // the high split value at a press on the range
};
