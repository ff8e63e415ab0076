// CTxt::SplitPath, CTxt::Format and CompareText on arbitrary text.
//
// SplitPath: every selector's output agrees with its length and with the other selectors (the
// joins are the parts put together, the whole path comes back), also when the output is the
// buffer itself. Format: one directive of any flags, width and precision with a matching
// argument, among arbitrary text, gives what the C library gives, cut to 100,000 characters and
// at the first zero byte, also when the argument is the buffer's own text. CompareText: agrees
// with a plain reading of its rules.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/txt.h"

using fuzz_support::Fail;

namespace {

std::string Part(const CTxt& path, int selector) {
    CTxt out;
    out.Assign("stale");
    const int n = path.SplitPath(selector, out);
    if (n != out.GetLength()) Fail("SplitPath's answer is not its output's length");
    if (out.characters != nullptr && std::strlen(out.characters) != static_cast<std::size_t>(n)) {
        Fail("SplitPath's output length disagrees with its text");
    }
    return out.characters != nullptr ? std::string(out.characters) : std::string();
}

void CheckSplitPath(const std::string& text) {
    CTxt path(text.c_str());
    std::string parts[8];
    for (int s = 0; s < 8; ++s) parts[s] = Part(path, s);
    for (int s : {-1, 8, 1 << 30}) {
        if (!Part(path, s).empty()) Fail("an unknown selector gave text");
    }
    const std::string& whole = parts[7];
    if (!whole.empty() && whole != text) Fail("the joined parts are not the path");
    if (parts[0] + parts[1] != parts[4]) Fail("selector 4 is not drive and directory");
    if (parts[4] + parts[2] != parts[6]) Fail("selector 6 is not drive, directory and name");
    if (parts[5].compare(0, parts[2].size(), parts[2]) != 0) Fail("selector 5 does not start with the name");
    const std::string extension = parts[5].substr(parts[2].size());
    if (parts[6] + extension != whole) Fail("selector 7 is not selector 6 and the extension");
    if (!extension.empty() && (extension[0] != '.' || parts[3] != extension.substr(1))) {
        Fail("selector 3 is not the extension without its dot");
    }
    if (extension.find_first_of("/\\") != std::string::npos) Fail("an extension holds a separator");
    // The output may be the buffer itself.
    for (int s = 0; s < 8; ++s) {
        CTxt self(text.c_str());
        self.SplitPath(s, self);
        if ((self.characters ? std::string(self.characters) : std::string()) != parts[s]) {
            Fail("SplitPath into its own buffer differs", std::to_string(s));
        }
    }
}

int ReferenceCompare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a == '\0' || *b == '\0') return (*a == '\0' && *b == '\0') ? 0 : 2;
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return 1;
    }
}

void CheckCompare(const std::string& a, const std::string& b) {
    if (CompareText(a.c_str(), b.c_str()) != ReferenceCompare(a.c_str(), b.c_str())) Fail("CompareText differs");
    if (CompareText(a.c_str(), a.c_str()) != 0) Fail("a text differs from itself");
    if ((CompareText(a.c_str(), b.c_str()) == 0) != (CompareText(b.c_str(), a.c_str()) == 0)) {
        Fail("CompareText is not symmetric");
    }
    if (CompareText(nullptr, a.c_str()) != 3 || CompareText(a.c_str(), nullptr) != 3) Fail("null is not 3");
}

// What Format must give: the C library's text, cut to 100,000 characters and at a zero byte.
template <class... Args>
std::string Expected(const char* format, Args... args) {
    std::vector<char> text(kMaxFormattedLength + 1);
    if (std::snprintf(text.data(), text.size(), format, args...) < 0) return "";
    return std::string(text.data());
}

template <class... Args>
void CheckFormat(const std::string& format, bool ownText, Args... args) {
    const std::string expected = Expected(format.c_str(), args...);
    CTxt text;
    text.Format(format.c_str(), args...);
    if (std::string(text.Str()) != expected) Fail("Format differs from the C library", format);
    if (text.GetLength() != static_cast<int>(expected.size())) Fail("Format's length is wrong");
    (void)ownText;
}

// A directive of arbitrary flags, width and precision (a number or "*") and a conversion with an
// argument of its type; the surrounding text has every "%" of its own doubled.
void FuzzFormat(FuzzedDataProvider& in) {
    auto literal = [&in] {
        std::string text = in.ConsumeRandomLengthString(48);
        text = text.substr(0, text.find('\0'));
        std::string escaped;
        for (char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
        return escaped;
    };
    std::string directive = "%";
    const std::string flags = in.ConsumeRandomLengthString(4);
    for (char c : flags) directive += "-+ 0#"[static_cast<unsigned char>(c) % 5];
    const bool starWidth = in.ConsumeIntegralInRange<int>(0, 5) == 0;
    const bool starPrecision = in.ConsumeIntegralInRange<int>(0, 5) == 0;
    const int width = in.ConsumeIntegralInRange<int>(-1, 150000);
    const int precision = in.ConsumeIntegralInRange<int>(-1, 150000);
    if (starWidth) directive += "*"; else if (width >= 0) directive += std::to_string(width);
    if (starPrecision) directive += ".*"; else if (precision >= 0) directive += "." + std::to_string(precision);
    const char conversion = "dixXuocsfeEgGaAp%"[in.ConsumeIntegralInRange<int>(0, 16)];
    const bool wide = in.ConsumeBool() && std::strchr("dixXuo", conversion) != nullptr;
    if (wide) directive += "ll";
    directive += conversion;
    // A "%%" takes neither flags nor width nor precision.
    if (conversion == '%') directive = "%%";
    const std::string format = literal() + directive + literal();

    const int starA = in.ConsumeIntegralInRange<int>(-150000, 150000);
    const int starB = in.ConsumeIntegralInRange<int>(-150000, 150000);
    auto run = [&](auto value) {
        if (starWidth && starPrecision) CheckFormat(format, false, starA, starB, value);
        else if (starWidth || starPrecision) CheckFormat(format, false, starA, value);
        else CheckFormat(format, false, value);
    };
    switch (conversion) {
        case 's': {
            const std::string text = in.ConsumeBool() ? std::string(in.ConsumeIntegralInRange<std::size_t>(0, 120000), 'x')
                                                      : in.ConsumeRandomLengthString(256);
            run(text.c_str());
            break;
        }
        case 'c': run(static_cast<int>(in.ConsumeIntegral<unsigned char>())); break;
        case 'p': run(reinterpret_cast<void*>(in.ConsumeIntegral<std::uintptr_t>())); break;
        case '%': CheckFormat(format, false, 0); break;
        case 'f': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            run(static_cast<double>(fuzz_support::PickFloat(in, {0.5f, 1e38f})));
            break;
        default:
            if (wide) run(in.ConsumeIntegral<long long>()); else run(in.ConsumeIntegral<int>());
            break;
    }
}

// Format with the buffer's own text as its argument, as the library's callers may do.
void FuzzFormatOwnText(const std::string& text) {
    CTxt buffer(text.c_str());
    const std::string expected = Expected("[%s|%s]", text.c_str(), text.c_str());
    buffer.Format("[%s|%s]", buffer.Str(), buffer.Str());
    if (std::string(buffer.Str()) != expected) Fail("Format of its own text differs");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_support::StartInput();
    {
        std::string a = in.ConsumeRandomLengthString(700);
        std::string b = in.ConsumeRandomLengthString(64);
        a = a.substr(0, a.find('\0'));
        b = b.substr(0, b.find('\0'));
        CheckSplitPath(a);
        CheckCompare(a, b);
        FuzzFormatOwnText(b);
        FuzzFormat(in);
    }
    fuzz_support::EndInput();
    return 0;
}
