#pragma once
// What the core's C functions share about the open file (kept by screenreel_web.cpp).

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "base/result.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/section.h"

namespace sr::web {

// The open file's bytes; null when no file is open.
const ByteSource* openSource();
// Section `s` of the open file, counted from 1; null when there is no such section.
const SectionPayload* openSection(int s);
// Whether what the recording holds may be read: not protected, or its play password given.
bool openUnlocked();
// The failures of the page's own requests, beside the core's ErrorKind (what the file's bytes did):
// sr_error_kind names them for the page, which tells its reader or the embedding page which it was.
enum class PageError {
    Password,  // the recording is protected, and its play password is wrong or not given yet
    Usage,     // a request that does not fit the file or what runs (no such section or frame, no sound)
    Memory,    // the page ran out of memory
    Failed,    // anything else thrown
};

// Makes `message` the text sr_error gives, of the kind sr_error_kind gives.
void setError(const std::string& message, PageError kind);
// The same for an error of the core, its message after `where` ("section 2: ", ...).
void setError(const Error& error, const std::string& where = {});
// The open file's container, its name as the page gives it, and a new handle on its bytes; null
// (empty) when no file is open.
const ContainerInfo* openContainer();
const std::string& openName();
std::unique_ptr<ByteSource> newOpenSource();
// The key for the open file's blocks; null until its play password is given.
const BlockAccess* openAccess();
// Ends the playback of the open file (web_playback.cpp), before the file goes.
void closePlayer();
// Ends an export of the open file (page_export.cpp), before the file goes.
void endExport();

// Runs the work of a function the worker calls. An exception must not leave it: the worker would
// get a bare number (the exception's address) for a message. What is thrown (running out of memory
// above all: a section may ask for more than the browser gives a page) becomes the text sr_error
// gives, and `failed` is answered.
template <typename Work, typename Answer = std::invoke_result_t<Work>>
Answer guarded(Work&& work, Answer failed) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        setError("the page has run out of memory", PageError::Memory);
    } catch (const std::exception& e) {
        setError(std::string("the player failed: ") + e.what(), PageError::Failed);
    } catch (...) {
        setError("the player failed", PageError::Failed);
    }
    return failed;
}

// The same for work that answers nothing: false when it threw.
template <typename Work>
bool guardedVoid(Work&& work) noexcept {
    return guarded([&] {
        work();
        return true;
    }, false);
}

}  // namespace sr::web
