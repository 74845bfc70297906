#pragma once
// The easing kinds of the value animator (Animator.h holds the curves themselves).

#include <cstdint>
#include <optional>

enum class EnumEasing : int64_t {
    EASING_easeNone = 0,
    // clang-format off
    EASING_easeInQuad, EASING_easeOutQuad, EASING_easeInOutQuad, EASING_easeOutInQuad,
    EASING_easeInCubic, EASING_easeOutCubic, EASING_easeInOutCubic, EASING_easeOutInCubic,
    EASING_easeInQuart, EASING_easeOutQuart, EASING_easeInOutQuart, EASING_easeOutInQuart,
    EASING_easeInQuint, EASING_easeOutQuint, EASING_easeInOutQuint, EASING_easeOutInQuint,
    EASING_easeInSine, EASING_easeOutSine, EASING_easeInOutSine, EASING_easeOutInSine,
    EASING_easeInExpo, EASING_easeOutExpo, EASING_easeInOutExpo, EASING_easeOutInExpo,
    EASING_easeInCirc, EASING_easeOutCirc, EASING_easeInOutCirc, EASING_easeOutInCirc,
    EASING_easeInElastic, EASING_easeOutElastic, EASING_easeInOutElastic, EASING_easeOutInElastic,
    EASING_easeInBack, EASING_easeOutBack, EASING_easeInOutBack, EASING_easeOutInBack,
    EASING_easeInBounce, EASING_easeOutBounce, EASING_easeInOutBounce, EASING_easeOutInBounce,
    // clang-format on
    EASING_easeLast,
};

// The case of raw value 0 to 41; nothing for any other value.
inline std::optional<EnumEasing> EnumEasingFromRawValue(int64_t raw) {
    if (raw < 0 || raw > int64_t(EnumEasing::EASING_easeLast)) return std::nullopt;
    return EnumEasing(raw);
}
inline int64_t rawValue(EnumEasing e) { return int64_t(e); }
