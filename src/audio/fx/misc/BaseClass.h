#pragma once
// BaseClass: first base of every effect-engine object (effect slot, effects, the effect
// LFO, filters, filter parameter sets).
//
// It gives a name ("*" means unnamed), a path and an instance number, a numeric parameter
// interface that the engine's classes leave inert (effect values travel as bytes through
// `Effect`), text exchange as an XML parameter document, and the process-wide registry of
// named objects. It has no virtual destructor: no object is deleted through a BaseClass
// pointer (the destructor is protected so that cannot compile).
//
// [any] Plug-in instances are made and dropped on whatever thread a host uses, several at
// once: the registry and its cursor are walked under one lock (never taken on the render
// thread, which neither makes nor drops engine objects), and the counter is atomic.

#include <atomic>
#include <mutex>

#include "tools/SDO.h"

class BaseClass {
public:
    BaseClass();
    BaseClass(const BaseClass&) = delete;
    BaseClass& operator=(const BaseClass&) = delete;

    virtual void setParameter(int index, float value) = 0;
    virtual float getParameter(int index) = 0;
    virtual float getMinValue(int index);
    virtual float getMaxValue(int index);
    virtual float getDefaultValue(int index);
    virtual unsigned getUniqueAddress();
    // Loads the text as a document and enters the branch named after the object.
    virtual void setValuesFromString(const char* text);
    // A document holding one empty branch named after the object; the caller frees it.
    virtual char* getValuesAsString();
    virtual void setName(const char* text);
    virtual void setPath(const char* text);

    const char* getName();

    // Enters a named object (not "*", not empty) at the end of the registry.
    static void registerObject(BaseClass* object);
    // Removes every registry entry of the object.
    static void unregisterObject(BaseClass* object);
    // Empties the registry and restarts instance numbers at 0, for tests.
    static void resetRegistry();

    // Touch the list only under `registryMutex` while other threads may make objects. It
    // lives as long as the process: another thread may still drop objects while the
    // statics end.
    static SDO::CPointerList& objectList;
    static std::mutex registryMutex;
    static std::atomic<unsigned> instanceCount;

protected:
    ~BaseClass();

public:
    SDO::CPointerList* registry;
    SDO::CString name;
    SDO::CString path;
    unsigned instanceNumber;
};
