// A plug-in library as a bundle carries it: factory entries with C linkage that the
// registry finds by the names its Info.plist gives.

#include "audiotoolbox/AudioComponent.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

namespace {

class TestPlugInUnit : public AUAudioUnit {
public:
    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSErrorPtr* outError) override {
        auto format = AVAudioFormat::standardFormat(48000, 2);
        setInputBusses(AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeInput,
                                                              {AUAudioUnitBus::initWithFormat(format, nullptr)}));
        setOutputBusses(AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeOutput,
                                                               {AUAudioUnitBus::initWithFormat(format, nullptr)}));
        return AUAudioUnit::initWithComponentDescription(description, options, outError);
    }
    std::vector<std::string> MIDIOutputNames() const override { return {"Test Plug-In MIDI Out"}; }
};

}  // namespace

extern "C" void QBPTestPlugInFactory(const AudioComponentDescription* description, AUAudioUnitPtr* outUnit,
                                     NSErrorPtr* outError) {
    *outUnit = AUAudioUnit::make<TestPlugInUnit>(*description, 0, outError);
    // Reaches the host only when the library shares the host's main queue and writer.
    DispatchQueue::main().async([] { print("TestPlugIn: a unit was made."); });
}

// Fails the way a unit whose construction fails does: no unit, its error.
extern "C" void QBPTestPlugInFailingFactory(const AudioComponentDescription*, AUAudioUnitPtr* outUnit,
                                            NSErrorPtr* outError) {
    *outUnit = nullptr;
    *outError = NSError::errorWithDomain(NSOSStatusErrorDomain, -4242, {{NSLocalizedDescriptionKey, "no unit today"}});
}
