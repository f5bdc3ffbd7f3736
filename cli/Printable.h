#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace tessaly::cli {

// `text` safe to print on a terminal: control characters (escape sequences, NUL, a line break
// inside a notice) are shown as \xHH or \u00HH, so names from a job cannot drive the terminal.
std::string printable(std::string_view text);
std::string printable(const QString& text);

}  // namespace tessaly::cli
