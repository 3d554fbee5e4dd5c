#pragma once

// The stored after-recording automation in the user's settings. Read and written on one thread
// at a time (the settings store itself is thread-safe).

#include "model/automation.h"
#include "platform/files/settings.h"

#include <functional>

namespace velmo {

// The stored record, or the default one when nothing readable is stored. Never fails and never
// rewrites the stored value.
Automation savedAutomation(const Settings& settings = Settings::standard());

// The stored record for a run the user asked for by name. Throws VelmoError saying why nothing
// can run: the settings can't be read, no record is stored, it is incomplete, or it asks for no
// step at all.
Automation requestedAutomation(const Settings& settings = Settings::standard());

// Stores the record, replacing what was there; a record that can't be written as JSON removes
// the key instead. Throws VelmoError when the settings file can't be written.
void saveAutomation(const Automation& automation, Settings& settings = Settings::standard());

// Changes the stored record as `change` says, starting from what the file holds now: only the
// fields the change touched are written, so a record edited by hand meanwhile keeps the rest.
// Throws VelmoError when the settings file can't be written.
void changeAutomation(const std::function<void(Automation&)>& change,
                      Settings& settings = Settings::standard());

} // namespace velmo
