#include "vexo/bind/common.hpp"

PYBIND11_MODULE(scorecheck, m) {
    (void)m;
}
