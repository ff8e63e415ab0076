// Lookups in a settings file by the Windows profile read's rules (see profile_lookup.h).
#include "platform/profile_lookup.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// CR and LF are left out because Assign has already cut the text at them before a line is trimmed.
constexpr std::string_view kBlanks = " \t";

bool CoveredByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\r' || c == '\n'; }

bool CoveredText(std::string_view text) {
    for (char c : text) {
        if (!CoveredByte(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    // Text of blanks only must return here, since substr throws when its start is npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

bool SameProfileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

bool ProfileDocument::Assign(std::string bytes) {
    // The sections hold views into text_, so both are emptied together; a rejected text then
    // leaves nothing for Find to match.
    sections_.clear();
    text_.clear();
    if (!CoveredText(bytes)) return false;
    // The bytes must be in text_ before parsing, because each parsed name and value points into it
    // and lasts only until the next Assign.
    text_ = std::move(bytes);
    // This unnamed section gives ParseLine a back() to add to before any header appears.
    sections_.push_back(Section{});
    const std::string_view text(text_);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        ParseLine(Trim(text.substr(pos, end - pos)));
        // Skips the whole run of line ends: in "a=1\r\n\r\nb=2" the first line ends at 3 and the
        // next starts at 7. At the end of the text, min turns npos into the size, which stops the
        // loop.
        pos = std::min(text.find_first_not_of("\r\n", end), text.size());
    }
    return true;
}

void ProfileDocument::ParseLine(std::string_view line) {
    if (line.empty()) return;
    if (line[0] == '[') {
        // The last "]" closes the name, so "[a]b] x" opens "a]b" and the rest is dropped.
        const std::size_t close = line.rfind(']');
        if (close != std::string_view::npos) {
            sections_.push_back(Section{Trim(line.substr(1, close - 1)), {}});
            return;
        }
    }
    // The first "=" splits the line: "a = b=c" gives "a" and "b=c". An unclosed "[a=1" also gets
    // here and becomes the entry "[a".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        sections_.back().entries.push_back(Entry{line, {}, false});
        return;
    }
    sections_.back().entries.push_back(Entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), true});
}

bool ProfileDocument::Find(std::string_view section, std::string_view key, std::string_view* value) const {
    section = Trim(section);
    key = Trim(key);
    for (const Section& candidate : sections_) {
        if (!SameProfileName(candidate.name, section)) continue;
        for (const Entry& entry : candidate.entries) {
            if (!SameProfileName(entry.name, key)) continue;
            // An entry without a value ends the search, even if a later one of the same name has a
            // value.
            if (!entry.hasValue) return false;
            *value = entry.value;
            return true;
        }
        return false;  // only the first section of the name is searched
    }
    return false;
}

bool CoveredRead(const char* section, const char* key, const char* def, int size) {
    if (section == nullptr || key == nullptr || size < 2) return false;
    if (Trim(section).empty() || Trim(key).empty()) return false;
    return CoveredText(section) && CoveredText(key) && (def == nullptr || CoveredText(def));
}

int PlaceProfileAnswer(bool found, std::string_view value, const char* def, char* out, int size) {
    if (!found) {
        value = def != nullptr ? def : "";
        // The default loses its trailing spaces, all but a first character.
        while (value.size() > 1 && value.back() == ' ') value.remove_suffix(1);
    }
    // A value in a pair of quotes loses the opening one here and the closing one below; when
    // the room falls short by exactly the closing quote, the last character placed goes instead.
    const bool quoted = value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0];
    if (quoted) value.remove_prefix(1);
    // One byte is kept for the zero; a size of 0 would wrap to a huge count, hence the minimum
    // that CoveredRead checks.
    std::size_t n = std::min(value.size(), static_cast<std::size_t>(size - 1));
    if (n > 0) std::memcpy(out, value.data(), n);
    // For 'abc' the value is now abc' (4 characters). Size 5 copies 4 and drops the quote, giving
    // abc; size 4 copies abc and still drops one, giving ab; size 3 copies ab and drops none.
    if (quoted && static_cast<std::size_t>(size) >= value.size() && n > 0) --n;
    out[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace platform
