#pragma once
// ChannelContext::IInfoListener: offered by an edit controller that wants to know where the host
// placed it. The host calls setChannelContextInfos once after creation and again on every change
// of the channel (track) it sits on, with an attribute list holding the keys below that it knows.

#include "platform/vst3/interfaces/message.h"

namespace tc::vst3::ChannelContext {

// Attribute keys of the list given to setChannelContextInfos (all optional).
inline constexpr IAttributeList::AttrID kChannelUIDKey = "channel uid";                 // string
inline constexpr IAttributeList::AttrID kChannelUIDLengthKey = "channel uid length";    // int64
inline constexpr IAttributeList::AttrID kChannelNameKey = "channel name";               // string
inline constexpr IAttributeList::AttrID kChannelNameLengthKey = "channel name length";  // int64
inline constexpr IAttributeList::AttrID kChannelColorKey = "channel color";             // int64 ARGB
inline constexpr IAttributeList::AttrID kChannelIndexKey = "channel index";             // int64, from 1

class IInfoListener : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);

  virtual tresult TC_VST3_API setChannelContextInfos(IAttributeList* list) = 0;
};

}  // namespace tc::vst3::ChannelContext
