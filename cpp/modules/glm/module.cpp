#include "vexo/bind/common.hpp"

PYBIND11_MODULE(glm, m) {
    (void)m;
}
