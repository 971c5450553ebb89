#pragma once
// File names in the archive export are the file system's bytes: archives copied from Chinese
// Windows machines hold names in GBK, which are not UTF-8. They are carried and compared as bytes
// from the walk to the child process, the report and the job list, and turned into text only to
// be shown or to name an output.

#include <string>
#include <string_view>

namespace sr::cli {

bool isUtf8(std::string_view bytes);

// A name as people see it: UTF-8 as it is; otherwise its GBK reading when the bytes are valid GBK;
// otherwise with the bytes that are not UTF-8 written as \xNN. Controls are shown, never sent
// (shownText).
std::string shownName(std::string_view bytes);

// The spelling of a name in the output folder, always valid UTF-8: UTF-8 as it is; GBK as the
// characters it stands for; otherwise each byte that is not UTF-8 as %XX. A literal '%' is kept,
// so two sources may come to one spelling: the output names' clash rule separates them.
std::string outputSpelling(std::string_view bytes);

}  // namespace sr::cli
