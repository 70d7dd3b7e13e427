#include "vexo/core/kde.hpp"

#include "vexo/core/threads.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vexo::core {

namespace {

constexpr int kTerms = 16;
// Group width in bandwidths: |v| <= 1/64 inside a group.
constexpr double kGroupWidth = 1.0 / 32.0;
// The series serves queries up to 32 bandwidths from a group's centre: there |D v| <= 1/2 and
// the first omitted term is below 2e-18 of the group's sum.
constexpr double kSeriesReach = 32.0;
// Groups this small are cheaper summed point by point.
constexpr std::ptrdiff_t kMinSeries = 4;
// Points whose whole contribution is below this share of the running sum are left out.
constexpr double kNegligible = 0x1p-62;
constexpr double kLog2Pi = 1.8378770664093453;  // log(2 pi)

}  // namespace

GaussianKde1d::GaussianKde1d(std::vector<double> values, double bandwidth)
    : h_(bandwidth), sorted_(std::move(values)) {
    if (!std::is_sorted(sorted_.begin(), sorted_.end())) std::sort(sorted_.begin(), sorted_.end());
    const auto n = static_cast<std::ptrdiff_t>(sorted_.size());
    const double width = kGroupWidth * h_;
    for (std::ptrdiff_t i = 0; i < n;) {
        const double lo = sorted_[static_cast<std::size_t>(i)];
        auto stop = std::upper_bound(sorted_.begin() + i, sorted_.end(), lo + width);
        const std::ptrdiff_t j = std::max<std::ptrdiff_t>(i + 1, stop - sorted_.begin());
        const double hi = sorted_[static_cast<std::size_t>(j - 1)];
        groups_.push_back(Group{lo, hi, lo + (hi - lo) / 2, i, j, j - i >= kMinSeries});
        group_lo_.push_back(lo);
        i = j;
    }
    moments_.assign(groups_.size() * kTerms, 0.0);
    const auto n_groups = static_cast<std::ptrdiff_t>(groups_.size());
    parallel_for(n_groups, thread_count(n, 1 << 16), [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        for (std::ptrdiff_t gi = a; gi < b; ++gi) {
            const Group& g = groups_[static_cast<std::size_t>(gi)];
            if (!g.series) continue;
            double m[kTerms] = {};
            for (std::ptrdiff_t i = g.begin; i < g.end; ++i) {
                const double v = (sorted_[static_cast<std::size_t>(i)] - g.centre) / h_;
                double p = std::exp(-0.5 * v * v);
                for (int k = 0; k < kTerms; ++k) {
                    m[k] += p;
                    p *= v;
                }
            }
            double inv_fact = 1.0;
            double* out = &moments_[static_cast<std::size_t>(gi) * kTerms];
            for (int k = 0; k < kTerms; ++k) {
                if (k > 0) inv_fact /= k;
                out[k] = m[k] * inv_fact;
            }
        }
    });
}

// Sum over the group's points of exp(-(q - x)^2 / (2 h^2) - ref).
double GaussianKde1d::group_sum(const Group& g, double q, double ref) const {
    const double d = (q - g.centre) / h_;
    if (g.series && std::fabs(d) <= kSeriesReach) {
        const double e = -0.5 * d * d - ref;
        if (e < -745.0) return 0.0;
        const double* m = &moments_[static_cast<std::size_t>(&g - groups_.data()) * kTerms];
        // exp(-(d - v)^2 / 2) = exp(-d^2 / 2) exp(d v) exp(-v^2 / 2), exp(d v) as its series.
        double s = m[kTerms - 1];
        for (int k = kTerms - 2; k >= 0; --k) s = s * d + m[k];
        return std::exp(e) * s;
    }
    double s = 0.0;
    for (std::ptrdiff_t i = g.begin; i < g.end; ++i) {
        const double z = (q - sorted_[static_cast<std::size_t>(i)]) / h_;
        s += std::exp(-0.5 * z * z - ref);
    }
    return s;
}

double GaussianKde1d::log_kernel_sum(double q) const {
    if (sorted_.empty()) return -std::numeric_limits<double>::infinity();
    if (std::isnan(q)) return q;
    // Everything is scaled by the largest term, that of the nearest value, so the sum is at
    // least 1 and nothing that matters underflows.
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), q);
    double nearest = std::numeric_limits<double>::infinity();
    if (at != sorted_.end()) nearest = *at - q;
    if (at != sorted_.begin()) nearest = std::min(nearest, q - *(at - 1));
    if (std::isinf(nearest)) return -std::numeric_limits<double>::infinity();
    const double zn = nearest / h_;
    const double ref = -0.5 * zn * zn;

    const auto n_groups = static_cast<std::ptrdiff_t>(groups_.size());
    // Groups [0, right) start at or below q.
    const std::ptrdiff_t right =
        std::upper_bound(group_lo_.begin(), group_lo_.end(), q) - group_lo_.begin();
    double sum = 0.0;
    // The groups on either side of q hold the nearest value: taken first, so the running sum
    // is at least about 1 before any group is left out.
    if (right > 0) sum += group_sum(groups_[static_cast<std::size_t>(right - 1)], q, ref);
    if (right < n_groups) sum += group_sum(groups_[static_cast<std::size_t>(right)], q, ref);
    const double n = static_cast<double>(sorted_.size());
    for (std::ptrdiff_t gi = right - 2; gi >= 0; --gi) {
        const Group& g = groups_[static_cast<std::size_t>(gi)];
        const double z = (q - g.hi) / h_;  // every value left of here is at least this far
        const double left_count = static_cast<double>(g.end);
        if (left_count * std::exp(-0.5 * z * z - ref) < kNegligible * sum) break;
        sum += group_sum(g, q, ref);
    }
    for (std::ptrdiff_t gi = right + 1; gi < n_groups; ++gi) {
        const Group& g = groups_[static_cast<std::size_t>(gi)];
        const double z = (g.lo - q) / h_;
        const double right_count = n - static_cast<double>(g.begin);
        if (right_count * std::exp(-0.5 * z * z - ref) < kNegligible * sum) break;
        sum += group_sum(g, q, ref);
    }
    return ref + std::log(sum);
}

double GaussianKde1d::log_density(double q) const {
    const double log_norm = -(0.5 * kLog2Pi) - std::log(h_);
    const double log_n = std::log(static_cast<double>(sorted_.size()));
    return (log_kernel_sum(q) + log_norm) - log_n;
}

void GaussianKde1d::log_density(const double* q, std::ptrdiff_t m, double* out) const {
    // A query visits at most every group: split by queries once each thread has a
    // millisecond or so of work.
    const auto work = m * static_cast<std::ptrdiff_t>(groups_.size());
    parallel_for(m, thread_count(work, std::ptrdiff_t{1} << 16), [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        for (std::ptrdiff_t i = a; i < b; ++i) out[i] = log_density(q[i]);
    });
}

}  // namespace vexo::core
