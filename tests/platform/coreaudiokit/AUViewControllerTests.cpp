#include <gtest/gtest.h>

#include "coreaudiokit/AUViewController.h"

namespace {

// An editor controller that is also its plug-in's factory, as plug-ins build it.
class EditorController : public AUViewController, public AUAudioUnitFactory {
public:
    int loads = 0;
    AUAudioUnitPtr unit;

    void viewDidLoad() override { ++loads; }
    AUAudioUnitPtr createAudioUnit(const AudioComponentDescription& description, NSErrorPtr* outError) override {
        unit = AUAudioUnit::make<AUAudioUnit>(description, 0, outError);
        return unit;
    }
};

}  // namespace

TEST(AUViewController, LoadsItsViewOnce) {
    EditorController controller;
    EXPECT_FALSE(controller.isViewLoaded());
    controller.loadViewIfNeeded();
    controller.loadViewIfNeeded();
    EXPECT_TRUE(controller.isViewLoaded());
    EXPECT_EQ(controller.loads, 1);
}

TEST(AUAudioUnitFactory, EntryHandsEveryRequestToOnePrincipalObject) {
    const AudioComponentDescription d{kAudioUnitType_MusicEffect, fourCharCode("qBrp"), fourCharCode("VKRN"), 2, 0};
    AUAudioUnitPtr first, second;
    NSErrorPtr error;
    AUAudioUnitFactoryEntry<EditorController>(&d, &first, &error);
    AUAudioUnitFactoryEntry<EditorController>(&d, &second, &error);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->componentDescription(), d);

    AUAudioUnitPtr failed;
    const AudioComponentDescription noType{};
    AUAudioUnitFactoryEntry<EditorController>(&noType, &failed, &error);
    EXPECT_EQ(failed, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioComponentErr_UnsupportedType);
}

namespace {

// A factory whose principal object is a view controller with a view.
class ViewEditor : public UIViewController, public AUAudioUnitFactory {
public:
    AUAudioUnitPtr createAudioUnit(const AudioComponentDescription& description, NSErrorPtr* outError) override {
        return AUAudioUnit::make<AUAudioUnit>(description, 0, outError);
    }
};

UIViewControllerPtr requested(const AUAudioUnitPtr& unit) {
    UIViewControllerPtr answer;
    bool called = false;
    AUAudioUnitRequestViewController(unit, [&](UIViewControllerPtr controller) {
        called = true;
        answer = controller;
    });
    EXPECT_TRUE(called);
    return answer;
}

}  // namespace

TEST(AUAudioUnitRequestViewController, AnswersTheEditorThatMadeTheUnit) {
    const AudioComponentDescription description{fourCharCode("aufx"), fourCharCode("test"), fourCharCode("Test"), 0, 0};
    AUAudioUnitPtr fromEditor, fromPlainFactory;
    NSErrorPtr error;
    AUAudioUnitFactoryEntry<ViewEditor>(&description, &fromEditor, &error);
    AUAudioUnitFactoryEntry<EditorController>(&description, &fromPlainFactory, &error);
    ASSERT_TRUE(fromEditor && fromPlainFactory);

    auto editor = requested(fromEditor);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(std::dynamic_pointer_cast<ViewEditor>(editor));
    EXPECT_EQ(requested(fromEditor), editor);  // the same principal object every time
    // A controller without a view of the platform's kind, a unit made elsewhere, no unit: nothing.
    EXPECT_FALSE(requested(fromPlainFactory));
    EXPECT_FALSE(requested(AUAudioUnit::make<AUAudioUnit>(description, 0, &error)));
    EXPECT_FALSE(requested(nullptr));
}
