/* Shared by every benchmark program: medians and spreads, number formatting, clocks and the
   process's resource use, scratch folders, and the reading of "--name=value" options. */
#ifndef BENCHCOMMON_H
#define BENCHCOMMON_H

#include <cstdint>
#include <string>
#include <vector>

namespace zorvbench {

/* The median of a set of figures; -1 for an empty set, which Fixed prints as "n/a". */
double Median(std::vector<double> values);

/* Smallest, median and largest of a set; all -1 for an empty set. */
struct Spread {
    double min = -1.0, median = -1.0, max = -1.0;
};
Spread SpreadOf(std::vector<double> values);

/* A figure with `decimals` decimals; "n/a" for a negative one (a figure not measured). */
std::string Fixed(double value, int decimals);
/* A difference, which may be negative, with its sign. */
std::string Signed(double value, int decimals);
/* a / b as "1.23×"; "n/a" when a is negative or b not positive. */
std::string Ratio(double a, double b, int decimals = 2);
/* Thousands separated by commas, as the tables read best. */
std::string Count(uint64_t n);

/* The process's CPU time (every thread) and a steady wall clock, in seconds. */
double CpuSeconds();
double WallSeconds();

/* What the process has used so far: CPU time in user and system mode, minor page faults. */
struct ResourceUse {
    double user = 0.0, system = 0.0;
    int64_t minorFaults = 0;
    ResourceUse operator-(const ResourceUse &o) const {
        return ResourceUse{user - o.user, system - o.system, minorFaults - o.minorFaults};
    }
};
ResourceUse ResourcesUsed();

/* A fresh empty folder under the system's temporary folder, removed with the object. */
class ScratchDir {
public:
    explicit ScratchDir(const std::string &prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &Path() const { return path_; }
    bool Ok() const { return !path_.empty(); }

private:
    std::string path_;
};

/* The value of option `name` ("--name=") in `arg`, or null when `arg` is another option. */
const char *OptionValue(const std::string &arg, const char *name);
/* The value as a whole number of at least `least`; the default when it is not one. */
int IntOption(const char *value, int least, int otherwise);
double DoubleOption(const char *value, double least, double otherwise);

} // namespace zorvbench

#endif
