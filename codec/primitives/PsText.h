#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// Each byte becomes the code unit of the same value.
std::u16string latin1ToUtf16(std::string_view latin1);
// Lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
// Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string latin1ToUtf8(std::string_view latin1);

} // namespace tessaly
