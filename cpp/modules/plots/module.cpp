#include "vexo/bind/common.hpp"

PYBIND11_MODULE(plots, m) {
    (void)m;
}
