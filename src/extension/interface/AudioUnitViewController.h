#pragma once
// The extension's principal object: the audio-unit factory through which every host
// reaches the effect, and the editor controller that connects the unit to its panel.
//
// The factory makes the unit on the host's thread, keeps it and returns it; storing the
// unit schedules its connection on the main queue, which runs only when the view is
// loaded. The connection walks and prints the unit's parameter tree.
//
// [main] Everything but `createAudioUnit` runs on the main thread; the factory runs on
// the thread on which the host instantiates. Log lines are printed at once.

#include <memory>
#include <string>
#include <vector>

#include "coreaudiokit/AUViewController.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"

class AudioUnitViewController : public AUViewController, public AUAudioUnitFactory {
public:
    // `createAudioUnit(with:)`: a construction error goes back unchanged and nothing is kept.
    AUAudioUnitPtr createAudioUnit(const AudioComponentDescription& description, NSErrorPtr* outError) override;

    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> audioUnit() const { return audioUnit_; }
    // Every write schedules the connection of unit and editor.
    void setAudioUnit(std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit);

    void connectParameters();

    // One parameter of the connected tree by address; an address it lacks is reported.
    void setParameter(NSInteger address, float value);
    float getParameter(NSInteger address);

    bool touchesLocked = false;

private:
    void connect();
    void setPaths();
    void extractParameters(const std::string& name, const AUParameterGroupPtr& tree, int level);
    void printParameter(const AUParameterPtr& parameter, int level);

    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> audioUnit_;
    AUParameterTreePtr parameterTree;
    std::vector<AUParameterPtr> parameters;
};
