#pragma once
// CreatePluginInstance: the one way every format makes a TavrikCorvel object.

#include <functional>

#include "platform/framework/plugin_base.h"

class TavrikCorvel;

// Constructs a TavrikCorvel under a process-wide recursive creation mutex and starts its
// main-thread timer. Never returns null; an exception from the construction passes to the caller
// with the mutex released and nothing leaked. The caller owns the object and should release it
// with tc::fw::DestroyPlugin (which stops the timer first).
TavrikCorvel* CreatePluginInstance(const tc::fw::InstanceInfo& info);

// Runs `action` holding the creation mutex: no instance is created meanwhile, except by the
// calling thread itself. For code that must not overlap a creation.
void RunUnderCreationMutex(const std::function<void()>& action);
