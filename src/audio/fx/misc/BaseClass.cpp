#include "audio/fx/misc/BaseClass.h"

#include "audio/fx/misc/XMLwrapper.h"

SDO::CPointerList BaseClass::objectList;
unsigned BaseClass::instanceCount = 0;

BaseClass::BaseClass()
    : registry(&objectList), name("*"), path("*"), instanceNumber(instanceCount)
{
    ++instanceCount;
}

BaseClass::~BaseClass()
{
    --instanceCount;
}

float BaseClass::getMinValue(int) { return 0.0f; }
float BaseClass::getMaxValue(int) { return 1.0f; }
float BaseClass::getDefaultValue(int) { return 0.5f; }
unsigned BaseClass::getUniqueAddress() { return instanceNumber; }

void BaseClass::setName(const char* text)
{
    name = text;
}

void BaseClass::setPath(const char* text)
{
    path = text;
}

const char* BaseClass::getName()
{
    return name.c_str();
}

void BaseClass::setValuesFromString(const char* text)
{
    if (!text)
        return;
    XMLwrapper xml;
    if (!xml.putXMLdata(text))
        return;
    if (mxmlFindElement(xml.root, xml.root, getName(), nullptr, nullptr, MXML_DESCEND))
        xml.enterBranch(getName());
}

char* BaseClass::getValuesAsString()
{
    XMLwrapper xml;
    xml.beginBranch(getName());
    xml.endBranch();
    return xml.getXMLdata();
}

void BaseClass::registerObject(BaseClass* object)
{
    if (!object || object->name.Empty() || object->name == "*")
        return;
    objectList.Push(object);
}

void BaseClass::unregisterObject(BaseClass* object)
{
    if (!object)
        return;
    objectList.Rewind();
    while (void* entry = objectList.Next())
        if (entry == object)
            objectList.Delete(entry);
}

void BaseClass::resetRegistry()
{
    objectList.Clear();
    instanceCount = 0;
}
