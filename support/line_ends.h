// Line ends turned from one kind into another: what a Windows program writes
// compared with what a table spells with LF, and lines told apart however
// they end.
#pragma once

#include <string>
#include <string_view>

// `text` with every `from` replaced by `to`, taken from left to right, so
// that "\r\r\n" holds one CR LF.
inline std::string replace_line_ends(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}
