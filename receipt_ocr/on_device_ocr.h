#pragma once

namespace tarvesk {

// Registers this package's readers (the printed-text reader of this build and the on-device Arabic
// reader) and its receipt text parser. Called by the entry point before start-up.
void registerOnDeviceOcr();

}  // namespace tarvesk
