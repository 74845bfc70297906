/*
 * Builds the phaser's parameter tree from the table, then seeds the kernel with every default and
 * binds the tree's callbacks to the kernel adapter. createParameters must run first, since it
 * replaces the empty tree made in the initialiser list.
 */
#include "extension/unit/Quolt_Brin_Phaser_Extension_Parameters.h"

#include "extension/unit/ParameterTable.h"
#include "foundation/NumberText.h"

Quolt_Brin_Phaser_Extension_Parameters::Quolt_Brin_Phaser_Extension_Parameters(
    const Quolt_Brin_Phaser_ExtensionDSPKernelAdapterPtr& kernelAdapter)
    : parameterTree(AUParameterTree::createTree({})) {
    createParameters();

    // No callback is bound yet, so each value read here is the default held by the
    // parameter itself.
    for (const auto& parameter : parameterTree->allParameters())
        kernelAdapter->setParameter(*parameter, parameter->value());

    parameterTree->setImplementorValueObserver(
        [kernelAdapter](AUParameter* parameter, AUValue value) { kernelAdapter->setParameter(*parameter, value); });
    parameterTree->setImplementorValueProvider(
        [kernelAdapter](AUParameter* parameter) { return kernelAdapter->valueForParameter(*parameter); });
    // A null value means the text shows the parameter's own current value.
    parameterTree->setImplementorStringFromValueCallback(
        [](AUParameter* parameter, const AUValue* value) { return numberText(value ? *value : parameter->value()); });
}

void Quolt_Brin_Phaser_Extension_Parameters::createParameters() {
    std::vector<AUParameterNodePtr> members;
    for (const auto& row : kQuoltParameters) {
        auto parameter = AUParameterTree::createParameter(
            row.identifier, row.displayName, row.address, row.minValue, row.maxValue, row.unit, std::nullopt,
            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable, std::nullopt, std::nullopt);
        parameter->setValue(row.defaultValue);
        members.push_back(parameter);
        const auto& group = kQuoltParameterGroups[row.group];
        // A group closes at the row whose address is its group's lastAddress, so each group's rows
        // must sit together in the table and end with that address.
        if (row.address == group.lastAddress) {
            groups.push_back(AUParameterTree::createGroup(group.identifier, group.displayName, std::move(members)));
            // The moved-from vector is cleared so the next group starts empty.
            members.clear();
        }
    }
    // Groups are widened to plain nodes, the element type the tree takes.
    parameterTree = AUParameterTree::createTree(std::vector<AUParameterNodePtr>(groups.begin(), groups.end()));
}
