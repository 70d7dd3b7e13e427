// Rows of all the regions of one run found in one pass over a data set. The scans' regions
// never share a row (merged intervals are apart, and two-feature regions split the first
// feature's bins), so every row is placed in its region by a search over the sorted bounds
// instead of each region passing over the whole column.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo::core {

// A column read in place: element i is data[i * stride].
struct ColumnView {
    const double* data = nullptr;
    std::ptrdiff_t n = 0;
    std::ptrdiff_t stride = 1;
    double operator[](std::ptrdiff_t i) const { return data[i * stride]; }
};

// lb <= v < ub, or lb <= v <= ub when `right`; a missing value is in no interval.
struct Interval {
    double lb = 0.0, ub = 0.0;
    bool right = false;
    bool holds(double v) const { return lb <= v && (v < ub || (right && v == ub)); }
    bool empty() const { return !(lb <= ub) || (lb == ub && !right); }
};

// Largest non-missing value of a column; NaN when none.
double nan_max(const ColumnView& x);

// Largest non-missing y among the rows whose x lies in `in`; NaN when none.
double nan_max_within(const ColumnView& y, const ColumnView& x, const Interval& in);

// Ascending positions of the rows with x0 in `in0` (and x1 in `in1` when x1 is given).
std::vector<std::int64_t> rows_within(const ColumnView& x0, const Interval& in0,
                                      const ColumnView* x1 = nullptr, const Interval* in1 = nullptr);

class RegionIndex {
public:
    // The regions' first-feature intervals (their only ones with one feature). Regions with the
    // same interval share a group. False when two groups may share a row (or, with
    // `one_feature`, two regions share a group): the rows must then be selected region by region.
    bool set_first(const std::vector<Interval>& first, bool one_feature);

    // For each region, the largest non-missing y among the rows whose x lies in the region's
    // first interval (NaN when none): one pass for all groups.
    std::vector<double> max_within_first(const ColumnView& x, const ColumnView& y) const;

    // The second-feature intervals, one per region. False when two regions of a group may
    // share a row.
    bool set_second(const std::vector<Interval>& second);

    // Ascending row positions of each region in one data set (`x1` ignored with one feature).
    std::vector<std::vector<std::int64_t>> rows(const ColumnView& x0, const ColumnView& x1) const;

private:
    struct Group {
        Interval first;
        std::vector<std::ptrdiff_t> regions;  // by ascending second lower bound once set
    };
    // Index of the group holding v (or -1); `lows` ascending lower bounds of `order`.
    std::ptrdiff_t find_group(double v) const;
    std::ptrdiff_t find_region(const Group& g, double v) const;

    bool one_ = true;
    std::size_t n_regions_ = 0;
    std::vector<Group> groups_;              // ascending by lower bound
    std::vector<double> group_lows_;
    std::vector<std::ptrdiff_t> group_of_;   // per region, -1 for a region that holds no row
    std::vector<Interval> second_;
};

}  // namespace vexo::core
