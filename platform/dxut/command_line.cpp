// Parsing of the framework's switches.
#include "platform/dxut/command_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace lensora::dxut {

namespace {

bool equalsIgnoreCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both strings must end together, so neither a prefix nor a longer name matches: "force" is
    // not "forcehal".
    return i == a.size() && b[i] == '\0';
}

// Whole-string integer in [lo, hi]; no sign for unsigned ranges.
std::optional<long long> parseInteger(const std::string& text, long long lo, long long hi) {
    if (text.empty()) return std::nullopt;
    const char first = text[0];
    // strtoll would skip leading blanks and take a sign by itself, so the first character is
    // checked here. With lo at 0 both "-1" and "+1" are refused; with lo at INT_MIN "-200" passes.
    if (!(std::isdigit(static_cast<unsigned char>(first)) || ((first == '-' || first == '+') && lo < 0)))
        return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so a leftover ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must reach the end of the text, which refuses "12px" and also a lone "-",
    // where nothing is converted and end stays at the start.
    if (errno == ERANGE || end != text.c_str() + text.size() || value < lo || value > hi) return std::nullopt;
    return value;
}

// Requiring a digit or a point first keeps out signs, blanks and the words "inf" and "nan", which
// strtod would otherwise accept.
std::optional<double> parsePositiveSeconds(const std::string& text) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    return value;
}

// Applies one switch; false refuses the argument.
bool applySwitch(const std::string& name, const std::optional<std::string>& value, CommandLineOptions& o) {
    struct FlagSwitch {
        const char* name;
        bool CommandLineOptions::*field;
    };
    // Each row pairs a switch with the member it sets, so a new plain flag needs only a row here
    // and a field in the options.
    static const FlagSwitch kFlags[] = {
        {"windowed", &CommandLineOptions::windowed},
        {"fullscreen", &CommandLineOptions::fullScreen},
        {"forcehal", &CommandLineOptions::forceHal},
        {"forceref", &CommandLineOptions::forceRef},
        {"forcepurehwvp", &CommandLineOptions::forcePureHwvp},
        {"forcehwvp", &CommandLineOptions::forceHwvp},
        {"forceswvp", &CommandLineOptions::forceSwvp},
        {"noerrormsgboxes", &CommandLineOptions::noErrorMsgBoxes},
        {"nostats", &CommandLineOptions::noStats},
        {"relaunchmce", &CommandLineOptions::relaunchMce},
        {"automation", &CommandLineOptions::automation},
    };
    for (const FlagSwitch& flag : kFlags) {
        if (!equalsIgnoreCase(name, flag.name)) continue;
        // An empty value still counts as one: "windowed:" is refused just like "windowed:1".
        if (value) return false;
        o.*(flag.field) = true;
        return true;
    }

    if (equalsIgnoreCase(name, "constantframetime")) {
        // Without a value the switch takes the default step; with a bad one it is refused and the
        // option keeps what it had.
        if (!value) {
            o.constantFrameTime = kDefaultConstantFrameTime;
            return true;
        }
        const auto seconds = parsePositiveSeconds(*value);
        if (!seconds) return false;
        o.constantFrameTime = *seconds;
        return true;
    }

    struct NumberSwitch {
        const char* name;
        long long lo;
        long long hi;
        void (*apply)(CommandLineOptions&, long long);
    };
    // The bounds are checked before apply runs, so the narrowing casts can't lose anything. long
    // long is wide enough to hold UINT_MAX as a bound.
    static const NumberSwitch kNumbers[] = {
        {"adapter", 0, UINT_MAX, [](CommandLineOptions& o, long long n) { o.adapter = static_cast<UINT>(n); }},
        {"forcevsync", 0, 1, [](CommandLineOptions& o, long long n) { o.vsync = n == 1; }},
        {"width", 1, kMaxBackBufferSide, [](CommandLineOptions& o, long long n) { o.width = static_cast<int>(n); }},
        {"height", 1, kMaxBackBufferSide, [](CommandLineOptions& o, long long n) { o.height = static_cast<int>(n); }},
        {"startx", INT_MIN, INT_MAX, [](CommandLineOptions& o, long long n) { o.startX = static_cast<int>(n); }},
        {"starty", INT_MIN, INT_MAX, [](CommandLineOptions& o, long long n) { o.startY = static_cast<int>(n); }},
        {"quitafterframe", 1, UINT_MAX,
         [](CommandLineOptions& o, long long n) { o.quitAfterFrame = static_cast<unsigned>(n); }},
    };
    for (const NumberSwitch& sw : kNumbers) {
        if (!equalsIgnoreCase(name, sw.name)) continue;
        if (!value) return false;
        const auto number = parseInteger(*value, sw.lo, sw.hi);
        if (!number) return false;
        sw.apply(o, *number);
        return true;
    }
    return false;
}

// Splits at the first colon, so later ones stay in the value. "-width:640" has its colon at index
// 6, which gives the name "width" (5 characters from index 1) and the value "640".
bool parseToken(const std::string& token, CommandLineOptions& options) {
    if (token.size() < 2 || (token[0] != '/' && token[0] != '-')) return false;
    const size_t colon = token.find(':');
    const std::string name = token.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    std::optional<std::string> value;
    if (colon != std::string::npos) value = token.substr(colon + 1);
    return applySwitch(name, value, options);
}

}  // namespace

// Tokens are applied from left to right into one set of options: after "/width:640 /width:800" the
// width is 800. A refused token is recorded and parsing goes on with the next.
CommandLineParse ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineParse result;
    for (const std::string& arg : args) {
        size_t pos = 0;
        while (pos < arg.size()) {
            while (pos < arg.size() && std::isspace(static_cast<unsigned char>(arg[pos]))) ++pos;
            // Reached when an argument ends in blanks or holds nothing else; without it an empty
            // token would be listed as unrecognized.
            if (pos == arg.size()) break;
            size_t end = pos;
            while (end < arg.size() && !std::isspace(static_cast<unsigned char>(arg[end]))) ++end;
            const std::string token = arg.substr(pos, end - pos);
            if (!parseToken(token, result.options)) result.unrecognized.push_back(token);
            pos = end;
        }
    }
    return result;
}

}  // namespace lensora::dxut
