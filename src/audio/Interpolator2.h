/*
 * A caller seeds the value with setInitialValue, then sets a target and a step count, and each
 * getValue call moves the current value by a fixed increment until it lands on the target, after
 * first waiting out any pending `delay` calls.
 */
#pragma once
// Linear glide towards a destination value in a fixed number of steps, one step per
// `getValue()` call. Plain data; no allocation.

#include <cmath>

class Interpolator2 {
public:
    void setInitialValue(float value) { currentValue = destinationValue = value; }

    void setDestinationValue(float value, long steps) {
        // A repeated target returns at once, so a glide already under way towards it keeps its
        // step size instead of restarting.
        if (value == destinationValue) return;
        time = steps < 1 ? 1 : steps;
        destinationValue = value;
        increase = value - currentValue;
        // A gap under 0.0001 jumps straight to the target; for example, 0.5 to 0.50005 finishes at
        // once.
        if (std::fabs(increase) < 0.0001f) {
            currentValue = value;
            increase = 0;
        } else {
            increase = increase / static_cast<float>(time);
        }
        if (std::fpclassify(increase) == FP_SUBNORMAL) increase = 0;
    }

    float getValue() {
        if (delay > 0) {
            --delay;
            return currentValue;
        }
        if (increase == 0) return currentValue;
        currentValue += increase;
        // Overshoot is caught in either direction and snapped to the target, so float rounding
        // cannot run past it; for example, 0 to 1 in 4 steps gives 0.25, 0.5, 0.75, 1.
        if ((increase < 0 && currentValue <= destinationValue) || (increase > 0 && currentValue >= destinationValue)) {
            currentValue = destinationValue;
            increase = 0;
        }
        return currentValue;
    }

    float destinationValue = 0.5f;
    float currentValue = 0.5f;
    float increase = 0;
    long long time = 1024;
    long long delay = 0;
};
