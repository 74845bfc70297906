#include "audiotoolbox/AudioMediaLibrary.h"

#include <mutex>

#include "foundation/PlatformLibrary.h"

bool AudioMediaLibraryLoad() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = PlatformLibraryOpen(QBP_MEDIA_LIBRARY); });
    return loaded;
}
