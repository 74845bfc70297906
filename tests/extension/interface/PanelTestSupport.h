#pragma once
// A panel in a window of its own size, linked to an editor controller and a delegate that
// records what the panel reports; the unit and its editor as a host gets them.

#include <memory>
#include <utility>
#include <vector>

#include "dispatch/Dispatch.h"
#include "extension/interface/AudioUnitViewController.h"
#include "extension/interface/QuoltBrinPhaserView.h"
#include "foundation/Print.h"
#include "uikit/UIKit.h"

// The phaser's unit made through its factory entry, as a host makes it, into `unit`, and
// the editor the host then asks for (after the main queue has run); null when either fails.
inline std::shared_ptr<AudioUnitViewController> makeUnitAndEditor(AUAudioUnitPtr& unit) {
    const AudioComponentDescription phaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};
    NSErrorPtr error;
    AUAudioUnitFactoryEntry<AudioUnitViewController>(&phaser, &unit, &error,
                                                     [] { return AudioUnitViewController::instantiate(); });
    if (!unit) return nullptr;
    std::shared_ptr<AudioUnitViewController> editor;
    AUAudioUnitRequestViewController(
        unit, [&](AUViewControllerPtr c) { editor = std::dynamic_pointer_cast<AudioUnitViewController>(c); });
    DispatchQueue::main().drain();
    return editor;
}

struct RecordingDelegate : QuoltBrinPhaserViewDelegate {
    std::vector<std::pair<NSInteger, float>> parameters, options;
    void onQuoltBrinPhaserViewParameter(NSInteger address, float value) override {
        parameters.emplace_back(address, value);
    }
    void onQuoltBrinPhaserViewOption(NSInteger address, float value) override { options.emplace_back(address, value); }
};

struct PanelScene {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<QuoltBrinPhaserView> panel;
    std::shared_ptr<AudioUnitViewController> controller = std::make_shared<AudioUnitViewController>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<uint64_t> events;

    explicit PanelScene(CGSize size = {1024, 400}, bool linked = true)
        : window(std::make_shared<UIWindow>(CGRectMake(0, 0, size.width, size.height))),
          panel(std::make_shared<QuoltBrinPhaserView>(CGRectMake(0, 0, size.width, size.height))) {
        window->addSubview(panel);
        if (linked) {
            panel->delegate = delegate;
            panel->setViewController(controller);
        }
        for (uint64_t e : {UIControl::touchDown, UIControl::valueChanged, UIControl::touchUpInside,
                           UIControl::touchUpOutside, UIControl::touchCancel})
            panel->addTarget(
                this, [this, e](UIControl*) { events.push_back(e); }, e);
    }

    QuoltBrinPhaserViewBase& base() { return *panel->baseClass(); }

    // One drawing pass of the panel, as the window draws it.
    void draw() {
        CGRecordingContext context;
        UIGraphicsPushContext(&context);
        panel->draw(panel->bounds());
        UIGraphicsPopContext();
    }

    // Touch phases at view points (the panel fills the window). Log lines are swallowed.
    void touch(UITouchPhase phase, CGPoint at) {
        StdoutCapture quiet;
        UIWindowSendTouches(*window, {{1, phase, at}});
    }
    void press(CGPoint at) { touch(UITouchPhase::began, at); }
    void move(CGPoint at) { touch(UITouchPhase::moved, at); }
    void release(CGPoint at) { touch(UITouchPhase::ended, at); }
    void cancel(CGPoint at) { touch(UITouchPhase::cancelled, at); }
    // Press, moves and release at the last point.
    void drag(CGPoint from, const std::vector<CGPoint>& path) {
        press(from);
        for (auto p : path) move(p);
        release(path.empty() ? from : path.back());
    }
};
