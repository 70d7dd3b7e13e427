// Gaussian kernel density of one feature. The values are sorted once and cut into groups
// narrower than 1/32 of the bandwidth; within reach of a query a group's kernel sum follows
// from 16 moments of its values (a series whose truncation error is far below double rounding),
// and a query visits the groups outward from its own position, stopping once the points left
// cannot move the sum at double precision. The result is the exact kernel sum to rounding, as
// a kernel density tree with zero tolerance computes it, at a cost independent of the number
// of values for all but the first step.
#pragma once
#include <cstddef>
#include <vector>

namespace vexo::core {

class GaussianKde1d {
public:
    // `values`: finite values, in any order; `bandwidth`: positive and finite.
    GaussianKde1d(std::vector<double> values, double bandwidth);

    // The values in ascending order.
    const std::vector<double>& sorted() const { return sorted_; }

    // log of sum_i exp(-(q - x_i)^2 / (2 h^2)); -inf without values.
    double log_kernel_sum(double q) const;

    // The normalised log density, rounded in the order scikit-learn's KernelDensity uses:
    // (log kernel sum + log(1 / (h sqrt(2 pi)))) - log n.
    double log_density(double q) const;

    // log_density at m points into out, split over the available cores.
    void log_density(const double* q, std::ptrdiff_t m, double* out) const;

    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(sorted_.size()); }

private:
    struct Group {
        double lo, hi, centre;
        std::ptrdiff_t begin, end;  // positions in sorted_
        bool series;                // moments kept (enough values to be worth them)
    };
    double group_sum(const Group& g, double q, double ref) const;

    double h_;
    std::vector<double> sorted_;
    std::vector<Group> groups_;
    std::vector<double> group_lo_;  // groups_[i].lo, for the search of a query's position
    std::vector<double> moments_;   // per group kTerms values: sum w v^k / k!, v = (x - centre) / h
};

}  // namespace vexo::core
