#pragma once
// What the core's C functions share about the open file (kept by screenreel_web.cpp).

#include <string>

#include "container/byte_source.h"
#include "container/section.h"

namespace sr::web {

// The open file's bytes; null when no file is open.
const ByteSource* openSource();
// Section `s` of the open file, counted from 1; null when there is no such section.
const SectionPayload* openSection(int s);
// Whether what the recording holds may be read: not protected, or its play password given.
bool openUnlocked();
// Makes `message` the text sr_error gives.
void setError(const std::string& message);

}  // namespace sr::web
