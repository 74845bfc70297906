#include "common/view/ViewExtensions.h"

void pinToSuperviewEdges(UIView& view, CGFloat top) {
    UIView* superview = view.superview();
    if (!superview) return;
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activateConstraints({
        view.topAnchor().constraintEqualToAnchor(superview->topAnchor(), top),
        view.leadingAnchor().constraintEqualToAnchor(superview->leadingAnchor()),
        view.bottomAnchor().constraintEqualToAnchor(superview->bottomAnchor()),
        view.trailingAnchor().constraintEqualToAnchor(superview->trailingAnchor()),
    });
}

CGFloat redValue(const UIColor& color) { return color.red(); }
CGFloat greenValue(const UIColor& color) { return color.green(); }
CGFloat blueValue(const UIColor& color) { return color.blue(); }
CGFloat alphaValue(const UIColor& color) { return color.alpha(); }
