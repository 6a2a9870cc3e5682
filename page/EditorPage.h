#pragma once
// The editor page, embedded in every deliverable as one base64 text, and its decoder.
//
// The text and the buffer size come from the build step (page/build-page.mjs), which inlines the
// page's styles, scripts, fonts and images into one ASCII HTML file and encodes it.

#include <cstddef>
#include <memory>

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
