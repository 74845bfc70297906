#pragma once
// The desktop's clipboard (GTK's CLIPBOARD selection) behind the general pasteboard
// (UIPasteboard.h), so copy, cut and paste in text fields trade text with other programs.
// Pasted text arrives when its owner answers; the windows then catch up with their trees.
// Everything here is [main].

namespace DesktopClipboard {

// Idempotent; a display must be open. Desktop windows install it when they open.
void install();

}  // namespace DesktopClipboard
