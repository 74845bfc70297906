/*
 * Wraps the system peak limiter as an effect node and keeps attack time, decay time and pre-gain
 * in fields that mirror the unit's parameters 0, 1 and 2 in global scope. Construction makes the
 * node from the fixed component description and pushes all three stored values. Each setter
 * clamps, stores, then sends; with no unit the value is still stored but nothing is sent. `run`
 * exists only to attach the node to a fresh engine, dump it and detach it again. The dumps go
 * through the shared diagnostics functions, with this wrapper's main-queue print as the log.
 */
#include "audiounits/effects/AUPeakLimiter.h"

#include "audiounits/effects/AudioUnitDiagnostics.h"
#include "common/Logging.h"
#include "foundation/Print.h"

namespace {

// The lower bound is tested first, so if `lower` exceeds `upper` the result is `upper`. For
// example, clamped(0.5, 0.001, 0.03) gives 0.03 and clamped(-1, 0.001, 0.03) gives 0.001.
double clamped(double value, double lower, double upper) {
    if (value < lower) value = lower;
    if (value > upper) value = upper;
    return value;
}

}  // namespace

AUPeakLimiter::AUPeakLimiter() {
    // `create` must come first: `initialize` reaches the unit through `internalEffect`.
    create();
    initialize();
}

void AUPeakLimiter::create() { internalEffect = AVAudioUnitEffect::make(cd); }

void AUPeakLimiter::initialize() {
    // Without a unit, the constructor's defaults stay only in the fields and the error is printed
    // once here.
    if (!internalAU()) {
        print("ERROR: Unit (peak limiter) not initialized.");
        return;
    }
    // The IDs used here and in the setters are the same three: 0 attack, 1 decay, 2 pre-gain.
    send(0, attackTime_);
    send(1, decayTime_);
    send(2, preGain_);
    print("System Peak Limiter AudioUnit created and initialized.");
}

void AUPeakLimiter::send(AudioUnitParameterID id, double value) const {
    // The double is narrowed to the unit's parameter value type and written to element 0 with no
    // buffer offset. The returned status is not looked at.
    if (AudioUnit unit = internalAU())
        AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, static_cast<AudioUnitParameterValue>(value), 0);
}

void AUPeakLimiter::setAttackTime(double seconds) {
    // For example, setAttackTime(0.5) stores and sends 0.03, and a later attackTime() returns
    // 0.03.
    attackTime_ = clamped(seconds, 0.001, 0.03);
    send(0, attackTime_);
}

void AUPeakLimiter::setDecayTime(double seconds) {
    decayTime_ = clamped(seconds, 0.001, 0.06);
    send(1, decayTime_);
}

void AUPeakLimiter::setPreGain(double decibels) {
    preGain_ = clamped(decibels, -40.0, 40.0);
    send(2, preGain_);
}

void AUPeakLimiter::run(const AUAudioUnitBusPtr&) {
    if (!internalAU()) {
        print("ERROR: Unit (peak limiter) not initialized.");
        return;
    }
    print("CREATING AVAUDIO ENGINE ..");
    // Each call replaces the engine held by the previous call.
    engine = AVAudioEngine::make();
    if (!engine) {
        print("ERROR: Could not initialize internal audio engine.");
        return;
    }
    print("ATTACHING EFFECT ..");
    engine->attachNode(internalEffect);
    nodeDiagnostics();
    print("DETACHING EFFECT ..");
    // After `run` returns, the node belongs to no engine; only the engine object stays in
    // `engine`.
    engine->detachNode(internalEffect);
}

// The `::` prefix reaches the global function; without it the call would recurse into this member.
void AUPeakLimiter::safeprint(const std::string& text) const { ::safeprint(text); }

// The lines are queued as one text, which the main queue writes in one go: every unit's
// start prints them.
void AUPeakLimiter::nodeDiagnostics() const {
    // The lines are joined with a newline only between them; for "a" then "b" the text is "a\nb".
    std::string text;
    bool any = false;
    ::nodeDiagnostics("AUPeakLimiter", internalEffect, [&](const std::string& line) {
        text += (any ? "\n" : "") + line;
        any = true;
    });
    // An absent node logs no lines, so `any` stays false and nothing is queued.
    if (any) safeprint(text);
}

// Unlike `nodeDiagnostics`, each line is queued on its own.
void AUPeakLimiter::unitDiagnostics(const AUAudioUnitPtr& unit) const {
    ::unitDiagnostics(unit, [this](const std::string& line) { safeprint(line); });
}

void AUPeakLimiter::busDiagnostics(const AUAudioUnitBusPtr& bus, NSInteger index) const {
    ::busDiagnostics(bus, index, [this](const std::string& line) { safeprint(line); });
}
