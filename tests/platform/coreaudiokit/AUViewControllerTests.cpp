/*
 * Tests an editor view controller that is also its plug-in's factory. EditorController counts its
 * view loads and keeps the unit it created. The tests drive it through the factory entry, the
 * view-controller request and the editor lookup by unit address. Answers to a request arrive only
 * when the main queue is drained, so each test drains before checking them. Dropping the host's
 * unit pointer must release the unit and its editor. Work waiting for the view must run once,
 * after the single load, whatever order the view and the request come in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"

namespace {

// An editor controller that is also its plug-in's factory, as plug-ins build it.
class EditorController : public AUViewController, public AUAudioUnitFactory {
public:
    // Counts viewDidLoad calls; every test expects 1 however often the view is asked for.
    int loads = 0;
    AUAudioUnitPtr unit;

    void viewDidLoad() override { ++loads; }
    // Keeps the unit it made, so the tests can match each editor to the unit the host received;
    // outError is passed straight through.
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
    // The same music-effect description is used throughout; the all-zero description further down
    // shows the entry failing on an unsupported type.
    const AudioComponentDescription d{kAudioUnitType_MusicEffect, fourCharCode("qBrp"), fourCharCode("VKRN"), 2, 0};
    AUAudioUnitPtr first, second;
    NSErrorPtr error;
    // Two entries with one description must still give two distinct units, each with its own
    // editor.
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

    // On failure the entry leaves the unit null and fills the error with
    // kAudioComponentErr_UnsupportedType.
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
    // The raw address outlives the unit, so it can show that the editor lookup is keyed by address
    // and yields null once the unit is gone.
    const AUAudioUnit* address = unit.get();
    std::weak_ptr<AUAudioUnit> unitItself = unit->weak_from_this();
    std::weak_ptr<AUViewController> editor = AUViewControllerEditorOfUnit(address);
    ASSERT_FALSE(editor.expired());
    EXPECT_EQ(std::dynamic_pointer_cast<EditorController>(editor.lock())->unit.get(), address);

    // The host's pointer is the only strong one kept here: resetting it must expire both weak
    // pointers and empty the lookup.
    unit.reset();
    EXPECT_TRUE(editor.expired());
    EXPECT_TRUE(unitItself.expired());
    EXPECT_EQ(AUViewControllerEditorOfUnit(address), nullptr);
}

// The work waiting for the view (a plug-in's connection to its unit) runs once, after the
// view has loaded, whichever road loaded it: a request, or a host that took the view first.
TEST(AUViewController, WorkWaitingForTheViewRunsOnceWhicheverRoadLoadsIt) {
    // Each flag selects one step of a road: take the view before any request, drain the main queue
    // before the request, and send a request at all.
    struct Road {
        const char* name;
        bool takeViewFirst;
        bool drainBeforeRequest;
        bool request;
    };
    // The last road sends no request, so only the waiting work should be recorded.
    const Road roads[] = {
        {"the request", false, false, true},
        {"the view, then the request", true, false, true},
        {"the view, the main queue, then the request", true, true, true},
        {"the view alone", true, true, false},
    };
    const AudioComponentDescription d{kAudioUnitType_MusicEffect, fourCharCode("qBrp"), fourCharCode("VKRN"), 2, 0};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        AUAudioUnitPtr unit;
        NSErrorPtr error;
        AUAudioUnitFactoryEntry<EditorController>(&d, &unit, &error);
        ASSERT_TRUE(unit);
        auto editor = std::dynamic_pointer_cast<EditorController>(AUViewControllerEditorOfUnit(unit.get()));
        ASSERT_TRUE(editor);
        // The editor reports waiting before any load; after every road it must not.
        ASSERT_TRUE(editor->viewWaitsForRequest());
        std::vector<std::string> steps;
        // The work records whether it ran after exactly one load; "work too early" marks a run
        // before the load or after a second one.
        editor->afterViewRequested([&] {
            steps.push_back(editor->isViewLoaded() && editor->loads == 1 ? "work after the load" : "work too early");
        });
        if (road.takeViewFirst) editor->view();
        if (road.drainBeforeRequest) DispatchQueue::main().drain();
        if (road.request)
            AUAudioUnitRequestViewController(unit, [&](AUViewControllerPtr c) {
                steps.push_back(c == editor ? "answer: the editor" : "answer: another");
            });
        // This drain delivers whatever is still queued; the expected order puts the work before
        // the answer.
        DispatchQueue::main().drain();
        std::vector<std::string> expected{"work after the load"};
        if (road.request) expected.push_back("answer: the editor");
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(editor->loads, 1);
        EXPECT_FALSE(editor->viewWaitsForRequest());
    }
}
