/*
 * Tests pinToSuperviewEdges and the colour component helpers. Pinning a view that has no superview
 * changes nothing. Each pin on a subview turns off autoresizing-mask translation and adds four
 * constraints to the parent, which keep the child filling the parent across a resize.
 */
#include <gtest/gtest.h>

#include "common/view/ViewExtensions.h"

TEST(ViewExtensions, PinToSuperviewEdgesFillsTheSuperview) {
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 300, 200));
    auto child = std::make_shared<UIView>(CGRectMake(10, 10, 20, 20));
    pinToSuperviewEdges(*child);  // no superview: nothing changes
    EXPECT_TRUE(child->translatesAutoresizingMaskIntoConstraints());

    parent->addSubview(child);
    pinToSuperviewEdges(*child);
    pinToSuperviewEdges(*child);  // a second set of four
    EXPECT_FALSE(child->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(parent->constraints().size(), 8u);
    parent->layoutIfNeeded();
    EXPECT_TRUE(CGRectEqualToRect(child->frame(), CGRectMake(0, 0, 300, 200)));
    parent->setFrame(CGRectMake(0, 0, 640, 480));
    parent->layoutIfNeeded();
    EXPECT_TRUE(CGRectEqualToRect(child->frame(), CGRectMake(0, 0, 640, 480)));
}

TEST(ViewExtensions, ColourComponents) {
    auto c = UIColor::colorWithRed(0.25, 0.5, 0.75, 0.3);
    EXPECT_EQ(redValue(*c), 0.25);
    EXPECT_EQ(greenValue(*c), 0.5);
    EXPECT_EQ(blueValue(*c), 0.75);
    EXPECT_EQ(alphaValue(*c), 0.3);
    auto gray = UIColor::lightGrayColor();
    // Light gray's red component is 2/3, which is not exact in binary, so it is compared loosely.
    EXPECT_DOUBLE_EQ(redValue(*gray), 2.0 / 3.0);
    EXPECT_EQ(alphaValue(*gray->colorWithAlphaComponent(0.1)), 0.1);
}
