/*
 * Tests BaseClass, the named parameter object of the effect engine, along with Effect's defaults
 * and the engine globals. It covers default names and value ranges, instance numbers taken from a
 * shared counter, and the static registry of named objects. It also checks values written as an
 * XML document and read back, and the shared denormal buffer whose lifetime follows its holders.
 * The globals are reset before and after each test, so counters and buffers start from their
 * initial state.
 */
#include <gtest/gtest.h>

#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Effect.h"
#include "audio/fx/misc/Globals.h"
#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/Print.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Probe : BaseClass {
    // Probe gives the two parameter accessors empty bodies so a bare BaseClass object can be made.
    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }
};

// Lets Effect's defaults be checked through an Effect pointer.
struct PlainEffect : Probe, Effect {};

class BaseClassTest : public testing::Test {
protected:
    void SetUp() override { resetEffectEngineGlobals(); }
    void TearDown() override { resetEffectEngineGlobals(); }

    // Copies the registry from Rewind until Next returns null, so tests compare its whole contents
    // in order.
    static std::vector<void*> registry() {
        std::vector<void*> out;
        BaseClass::objectList.Rewind();
        while (void* p = BaseClass::objectList.Next()) out.push_back(p);
        return out;
    }
};

}  // namespace

TEST_F(BaseClassTest, FreshObject) {
    Probe p;
    EXPECT_STREQ(p.getName(), "*");
    EXPECT_STREQ(p.path.c_str(), "*");
    EXPECT_EQ(p.registry, &BaseClass::objectList);
    EXPECT_TRUE(registry().empty());
    for (int index : {-3, 0, 7}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(p.getMinValue(index), 0.0f);
        EXPECT_EQ(p.getMaxValue(index), 1.0f);
        EXPECT_EQ(p.getDefaultValue(index), 0.5f);
    }
    p.setPath("/engine/");
    EXPECT_STREQ(p.path.c_str(), "/engine/");
    p.setName("");
    // An empty name reads back as "(null*)", not as an empty string.
    EXPECT_STREQ(p.getName(), "(null*)");
}

TEST_F(BaseClassTest, InstanceNumbersFollowTheCounter) {
    auto a = std::make_unique<Probe>();
    Probe b;
    EXPECT_EQ(a->getUniqueAddress(), 0u);
    EXPECT_EQ(b.getUniqueAddress(), 1u);
    a.reset();
    Probe c;
    // c gets 1, the same number b holds: the number is the live count at construction, so it can
    // repeat once an object is destroyed.
    EXPECT_EQ(c.getUniqueAddress(), 1u);
    EXPECT_EQ(BaseClass::instanceCount.load(), 2u);
}

TEST_F(BaseClassTest, Registry) {
    Probe unnamed, empty, named, other;
    BaseClass::registerObject(nullptr);
    BaseClass::registerObject(&unnamed);
    empty.setName("");
    BaseClass::registerObject(&empty);
    // Null, unnamed ("*") and empty-named objects are all refused.
    EXPECT_TRUE(registry().empty());

    named.setName("SLOT");
    other.setName("OTHER");
    BaseClass::registerObject(&named);
    BaseClass::registerObject(&other);
    BaseClass::registerObject(&named);
    // Registering twice lists the object twice; unregistering then removes every entry for it, and
    // unregistering an unlisted object changes nothing.
    EXPECT_EQ(registry(), (std::vector<void*>{&named, &other, &named}));
    BaseClass::unregisterObject(&named);
    EXPECT_EQ(registry(), (std::vector<void*>{&other}));
    BaseClass::unregisterObject(&unnamed);
    EXPECT_EQ(registry(), (std::vector<void*>{&other}));

    named.setName("*");
    BaseClass::registerObject(&named);
    // Renaming to "*" makes the object ineligible again.
    EXPECT_EQ(registry(), (std::vector<void*>{&other}));
}

TEST_F(BaseClassTest, ValuesAsDocumentText) {
    Probe p;
    p.setName("INSERTION_EFFECTS");
    // The text is heap memory owned by the caller and released with std::free at the end.
    char* text = p.getValuesAsString();
    ASSERT_NE(text, nullptr);
    XMLwrapper xml;
    ASSERT_TRUE(xml.putXMLdata(text));
    std::vector<std::string> children;
    for (mxml_node_t* n = mxmlGetFirstChild(xml.root); n; n = mxmlGetNextSibling(n))
        if (mxmlGetType(n) == MXML_ELEMENT) children.push_back(mxmlGetElement(n));
    // After the information and base-parameter branches, the document holds an empty branch named
    // after the object.
    EXPECT_EQ(children, (std::vector<std::string>{"INFORMATION", "BASE_PARAMETERS", "INSERTION_EFFECTS"}));
    mxml_node_t* branch =
        mxmlFindElement(xml.root, xml.root, "INSERTION_EFFECTS", nullptr, nullptr, MXML_DESCEND_FIRST);
    EXPECT_EQ(mxmlGetFirstChild(branch), nullptr);

    StdoutCapture capture;
    p.setValuesFromString(text);
    // A trace line appears only when the document has a branch with the object's name; a missing
    // branch, null text and broken XML print nothing.
    EXPECT_EQ(capture.take(), "(1) name: INSERTION_EFFECTS\n");
    p.setName("ABSENT");
    p.setValuesFromString(text);
    p.setValuesFromString(nullptr);
    p.setValuesFromString("<not a document");
    EXPECT_EQ(capture.take(), "");
    std::free(text);
}

TEST_F(BaseClassTest, EffectDefaults) {
    std::unique_ptr<Effect> effect = std::make_unique<PlainEffect>();
    EXPECT_EQ(effect->preset, 0);
    EXPECT_EQ(effect->filterState, nullptr);
    effect->setParameterChar(0, 100);
    // Effect's defaults ignore parameter writes, return 0 for any index, report a zero response
    // and leave buffers unchanged.
    EXPECT_EQ(effect->getParameter_Char(0), 0);
    EXPECT_EQ(effect->getParameter_Char(-1), 0);
    EXPECT_EQ(effect->getFrequencyResponse(1000.0f), 0.0f);
    float left[4] = {1, 2, 3, 4}, right[4] = {};
    effect->process(left, right);
    EXPECT_EQ(left[3], 4.0f);
}

TEST_F(BaseClassTest, GlobalsStartValues) {
    SAMPLE_RATE = 44100;
    SOUND_BUFFER_SIZE = 17;
    // Reset restores the start values whatever was set before.
    resetEffectEngineGlobals();
    EXPECT_EQ(SAMPLE_RATE, 48000);
    EXPECT_EQ(SOUND_BUFFER_SIZE, 4096);
    EXPECT_EQ(OSCIL_SIZE, 4096);
}

TEST_F(BaseClassTest, DenormalBufferLivesWhileAnyHolderLives) {
    ASSERT_EQ(denormalkillbuf, nullptr);
    SOUND_BUFFER_SIZE = 512;  // a smaller piece length never shrinks the buffer
    float* first = acquireDenormalKillBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(denormalkillbuf, first);
    // The size is kMaxPieceFrames whatever SOUND_BUFFER_SIZE says.
    EXPECT_EQ(denormalKillBufferFrames(), kMaxPieceFrames);
    for (int i = 0; i < denormalKillBufferFrames(); ++i) {
        ASSERT_LE(std::fabs(first[i]), 0.5e-16f);
    }
    float* second = acquireDenormalKillBuffer();
    // A second acquire shares the same buffer and raises the holder count; the buffer is freed
    // only when the last holder releases it.
    EXPECT_EQ(second, first);
    EXPECT_EQ(denormalKillBufferHolders(), 2);
    releaseDenormalKillBuffer();
    EXPECT_EQ(denormalkillbuf, first);
    releaseDenormalKillBuffer();
    EXPECT_EQ(denormalkillbuf, nullptr);
    EXPECT_EQ(denormalKillBufferFrames(), 0);
    releaseDenormalKillBuffer();  // an extra release is harmless
    EXPECT_EQ(denormalKillBufferHolders(), 0);
}
