#pragma once
// The pieces of a command line that the capture tool and the player read the
// same way: "--name=value" split into name and value, whole numbers in a
// range, show times in seconds, WxH sizes and anti-aliasing sample counts.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

// An "--name=value" word becomes the name in arg and the value in value;
// true when it held a value. Other words are left as they are.
inline bool splitInlineValue(std::string* arg, std::string* value) {
    if (arg->rfind("--", 0) != 0) return false;
    const size_t eq = arg->find('=');
    if (eq == std::string::npos) return false;
    *value = arg->substr(eq + 1);
    arg->resize(eq);
    return true;
}

// "smooth" or "keyed" (--motion); 1, or 0 for anything else.
inline int parseMotion(const std::string& value, int* smooth) {
    if (value != "smooth" && value != "keyed") return 0;
    *smooth = value == "smooth";
    return 1;
}

// A whole decimal number from low to high (nothing after it); 1 or 0.
inline int parseWholeNumber(const char* text, long low, long high, int* out) {
    if (!*text) return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno || *end || value < low || value > high) return 0;
    *out = static_cast<int>(value);
    return 1;
}

// Seconds of show time, 0 or more, rounded to milliseconds; 1 or 0.
inline int parseShowSeconds(const char* text, std::int64_t* ms) {
    if (!*text) return 0;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // A day of show time is far beyond any show; it keeps the arithmetic in range.
    if (errno || *end || !std::isfinite(value) || value < 0 || value > 86400) return 0;
    *ms = std::llround(value * 1000.0);
    return 1;
}

// "WxH" with both from 1 to 8192; 1 or 0.
inline int parsePixelSize(const std::string& text, int* width, int* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return 0;
    return parseWholeNumber(text.substr(0, x).c_str(), 1, 8192, width) &&
           parseWholeNumber(text.substr(x + 1).c_str(), 1, 8192, height);
}

// Anti-aliasing samples: 0, 2, 4 or 8; 1 or 0.
inline int parseSampleCount(const char* text, int* samples) {
    int n = 0;
    if (!parseWholeNumber(text, 0, 8, &n) || (n != 0 && n != 2 && n != 4 && n != 8)) return 0;
    *samples = n;
    return 1;
}
