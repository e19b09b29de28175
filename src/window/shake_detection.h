// The shake: there is no motion sensor, so its keyboard shortcut stands for
// a finished shake, which is sent to PHP.
#pragma once

namespace ferro {

inline constexpr const char *kShakeDetectedEvent = "Ferro\\Mobile\\Events\\Motion\\ShakeDetected";

// What a finished shake (or its shortcut) does: the shake event with an
// empty payload through LaravelBridge.send, when send is set.
void shakeDetected();

} // namespace ferro
