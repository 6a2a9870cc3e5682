#pragma once
// The editor page, embedded in every deliverable as one base64 text, and its decoder.
//
// The text and the buffer size come from the build step (page/build-page.mjs), which inlines the
// page's styles, scripts, fonts and images into one ASCII HTML file and encodes it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/framework/editor_background.h"

// The page's background (0xRRGGBB) in its light and its dark theme: Bootstrap's body background,
// which shows wherever the page draws nothing else. The editor's window takes it before the page
// has painted. (page.constants checks both against the page in a browser.)
inline constexpr std::uint32_t kEditorPageBackgroundLight = 0xFFFFFF;
inline constexpr std::uint32_t kEditorPageBackgroundDark = 0x212529;

// Standard base64 of the complete page file, on one line, zero-terminated.
extern const char kEditorPageBase64[];

// Size of the block that the page decodes into: three quarters of the text's length and always
// larger than the page, so that at least one zero byte follows it.
extern const std::size_t kEditorPageBufferSize;

// Decodes standard base64 text into block, which the caller has filled with zeros. Decoding stops
// at the first character outside the alphabet (the first "=" or the terminating zero), the
// pending bits being discarded, or as soon as the block's last byte has been written. Returns the
// number of bytes written.
std::size_t DecodeBase64Into(const char* text, unsigned char* block, std::size_t blockSize);

// Allocates a zero-filled block of kEditorPageBufferSize bytes and decodes the page into it: the
// result is the page as zero-terminated text, ready for the web view's load-HTML call.
std::unique_ptr<char[]> DecodeEditorPage();

// Writes into a decoded page (zero-terminated) the colour scheme the page starts in, before its
// information object arrives: the html element's data-ui-mode, which the page's head script reads
// (src/scripts/ui-mode.js), so that the page is drawn from the start in the colours the editor's
// window shows. False when the page carries no such mark.
bool SetEditorPageColourScheme(char* page, tc::fw::EditorColourScheme scheme);
