#pragma once
// The phaser's parameter tree, built once per audio unit from the parameter table.
//
// The tree holds no values: once built, every write reaches the kernel through the
// tree's value observer and every read comes from the kernel through its value
// provider, both bound to the kernel adapter. Construction pushes every default into
// the kernel before binding them.
//
// [any] The tree's callbacks run on whichever thread sets or reads a parameter; the
// kernel's slots are atomic floats, marked dirty when written, that the render thread
// applies at the start of its next piece without a lock.

#include <vector>

#include "audiotoolbox/AUParameters.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"

class Quolt_Brin_Phaser_Extension_Parameters {
public:
    explicit Quolt_Brin_Phaser_Extension_Parameters(
        const Quolt_Brin_Phaser_ExtensionDSPKernelAdapterPtr& kernelAdapter);

    AUParameterTreePtr parameterTree;

private:
    void createParameters();

    std::vector<AUParameterGroupPtr> groups;
};
