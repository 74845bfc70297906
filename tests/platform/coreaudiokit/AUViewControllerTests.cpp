#include <gtest/gtest.h>

#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"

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

TEST(AUAudioUnitFactory, EveryInstantiationGetsItsOwnLoadedEditor) {
    const AudioComponentDescription d{kAudioUnitType_MusicEffect, fourCharCode("qBrp"), fourCharCode("VKRN"), 2, 0};
    AUAudioUnitPtr first, second;
    NSErrorPtr error;
    AUAudioUnitFactoryEntry<EditorController>(&d, &first, &error);
    AUAudioUnitFactoryEntry<EditorController>(&d, &second, &error);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->componentDescription(), d);

    std::vector<AUViewControllerPtr> answers;
    for (const auto& unit : {first, second})
        AUAudioUnitRequestViewController(unit, [&](AUViewControllerPtr c) { answers.push_back(c); });
    EXPECT_TRUE(answers.empty());  // answered on the main queue
    DispatchQueue::main().drain();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0] && answers[1]);
    EXPECT_NE(answers[0], answers[1]);
    for (size_t i = 0; i < 2; ++i) {
        auto editor = std::dynamic_pointer_cast<EditorController>(answers[i]);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->unit, i == 0 ? first : second);
        EXPECT_EQ(editor->loads, 1);
    }

    AUAudioUnitPtr failed;
    const AudioComponentDescription noType{};
    AUAudioUnitFactoryEntry<EditorController>(&noType, &failed, &error);
    EXPECT_EQ(failed, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioComponentErr_UnsupportedType);
}

TEST(AUAudioUnitFactory, TheHostsUnitKeepsItsEditorAndDroppingItReleasesBoth) {
    const AudioComponentDescription d{kAudioUnitType_MusicEffect, fourCharCode("qBrp"), fourCharCode("VKRN"), 2, 0};
    AUAudioUnitPtr unit;
    NSErrorPtr error;
    AUAudioUnitFactoryEntry<EditorController>(&d, &unit, &error);
    ASSERT_TRUE(unit);
    const AUAudioUnit* address = unit.get();
    std::weak_ptr<AUAudioUnit> unitItself = unit->weak_from_this();
    std::weak_ptr<AUViewController> editor = AUViewControllerEditorOfUnit(address);
    ASSERT_FALSE(editor.expired());
    EXPECT_EQ(std::dynamic_pointer_cast<EditorController>(editor.lock())->unit.get(), address);

    unit.reset();
    EXPECT_TRUE(editor.expired());
    EXPECT_TRUE(unitItself.expired());
    EXPECT_EQ(AUViewControllerEditorOfUnit(address), nullptr);
}
