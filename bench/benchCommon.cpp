/* The benchmark programs' shared helpers: medians, formatting, clocks and resource use,
   scratch folders and option values. */
#include "benchCommon.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zorvbench {

// Takes a copy, so sorting leaves the caller's order alone. With an even count the two middle
// values are averaged: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

Spread SpreadOf(std::vector<double> v) {
    Spread s;
    // Leaves the -1 defaults in place; min_element of an empty range would give an iterator that
    // must not be read.
    if (v.empty()) return s;
    s.median = Median(v);
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    return s;
}

std::string Fixed(double value, int decimals) {
    if (value < 0) return "n/a";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string Signed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.*f", decimals, value);
    return buf;
}

std::string Ratio(double a, double b, int decimals) {
    if (a < 0 || b <= 0) return "n/a";
    return Fixed(a / b, decimals) + "×";
}

std::string Count(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits still to come, itself included, are a
        // multiple of 3: "1234567" gets them at i = 1 and i = 4. The test for 0 keeps "123" from
        // starting with one.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    // The clock's zero point is arbitrary, so only differences between two calls mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ResourceUse ResourcesUsed() {
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return ResourceUse{seconds(r.ru_utime), seconds(r.ru_stime), int64_t(r.ru_minflt)};
}

ScratchDir::ScratchDir(const std::string &prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the real name over the X's in place, hence the writable string. On failure
    // path_ stays empty, which Ok reports and the destructor respects.
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

const char *OptionValue(const std::string &arg, const char *name) {
    const size_t n = std::strlen(name);
    // The result points into `arg` and lasts no longer than it. "--report=" alone gives an empty
    // string, not null.
    return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
}

int IntOption(const char *value, int least, int otherwise) {
    char *end = nullptr;
    const long v = std::strtol(value, &end, 10);
    // Text without digits or with something after them gives the default, while a number that is
    // too small is raised: with a least of 1, "12x" gives `otherwise` and "0" gives 1.
    return end == value || *end != '\0' ? otherwise : int(std::max<long>(least, v));
}

double DoubleOption(const char *value, double least, double otherwise) {
    char *end = nullptr;
    const double v = std::strtod(value, &end);
    return end == value || *end != '\0' ? otherwise : std::max(least, v);
}

} // namespace zorvbench
