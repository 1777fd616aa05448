#pragma once
// The named images ("editcopy.xpm", ...) registered with the Qt resource system for the
// program's lifetime.

namespace varrow {

void registerImageCollection();
void unregisterImageCollection();

}  // namespace varrow
