#pragma once
// Every VST3 interface this plug-in implements or calls.

#include "platform/vst3/interfaces/audio_processor.h"
#include "platform/vst3/interfaces/base_types.h"
#include "platform/vst3/interfaces/bstream.h"
#include "platform/vst3/interfaces/channel_context.h"
#include "platform/vst3/interfaces/component.h"
#include "platform/vst3/interfaces/edit_controller.h"
#include "platform/vst3/interfaces/events.h"
#include "platform/vst3/interfaces/funknown.h"
#include "platform/vst3/interfaces/host_application.h"
#include "platform/vst3/interfaces/linux_run_loop.h"
#include "platform/vst3/interfaces/message.h"
#include "platform/vst3/interfaces/parameter_changes.h"
#include "platform/vst3/interfaces/plug_view.h"
#include "platform/vst3/interfaces/plugin_base.h"
#include "platform/vst3/interfaces/plugin_factory.h"
#include "platform/vst3/interfaces/process_context.h"
