#include "audio/fx/misc/BaseClass.h"

#include "audio/fx/misc/XMLwrapper.h"

namespace {

// Made as the library loads, before any code runs, and never destroyed: units dropped on
// another thread as the process exits still take themselves off it.
union ObjectListStorage {
    constexpr ObjectListStorage() : list() {}
    ~ObjectListStorage() {}
    SDO::CPointerList list;
};
constinit ObjectListStorage objectListStorage;

}  // namespace

constinit SDO::CPointerList& BaseClass::objectList = objectListStorage.list;
std::mutex BaseClass::registryMutex;
std::atomic<unsigned> BaseClass::instanceCount{0};

BaseClass::BaseClass() : registry(&objectList), name("*"), path("*"), instanceNumber(instanceCount.fetch_add(1)) {}

BaseClass::~BaseClass() { instanceCount.fetch_sub(1); }

float BaseClass::getMinValue(int) { return 0.0f; }
float BaseClass::getMaxValue(int) { return 1.0f; }
float BaseClass::getDefaultValue(int) { return 0.5f; }
unsigned BaseClass::getUniqueAddress() { return instanceNumber; }

void BaseClass::setName(const char* text) { name = text; }

void BaseClass::setPath(const char* text) { path = text; }

const char* BaseClass::getName() { return name.c_str(); }

void BaseClass::setValuesFromString(const char* text) {
    if (!text) return;
    XMLwrapper xml;
    if (!xml.putXMLdata(text)) return;
    if (mxmlFindElement(xml.root, xml.root, getName(), nullptr, nullptr, MXML_DESCEND)) xml.enterBranch(getName());
}

char* BaseClass::getValuesAsString() {
    XMLwrapper xml;
    xml.beginBranch(getName());
    xml.endBranch();
    return xml.getXMLdata();
}

void BaseClass::registerObject(BaseClass* object) {
    if (!object || object->name.Empty() || object->name == "*") return;
    std::lock_guard lock(registryMutex);
    objectList.Push(object);
}

void BaseClass::unregisterObject(BaseClass* object) {
    if (!object) return;
    // The cursor is part of the list, so the whole walk holds the lock.
    std::lock_guard lock(registryMutex);
    objectList.Rewind();
    while (void* entry = objectList.Next())
        if (entry == object) objectList.Delete(entry);
}

void BaseClass::resetRegistry() {
    std::lock_guard lock(registryMutex);
    objectList.Clear();
    instanceCount.store(0);
}
