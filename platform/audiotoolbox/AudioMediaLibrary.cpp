/*
 * Keeps one handle to the platform media library and loads it when asked.
 */
#include "audiotoolbox/AudioMediaLibrary.h"

#include "foundation/PlatformLibrary.h"

namespace {

constinit PlatformLibrary media(QBP_MEDIA_LIBRARY);

}  // namespace

bool AudioMediaLibraryLoad() { return media.load(); }
