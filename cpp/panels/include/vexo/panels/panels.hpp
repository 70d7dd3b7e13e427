// Everything a panel file needs: pybind11, the widget builders, output areas, callbacks and
// the computations several outputs share.
#pragma once
#include "vexo/panels/callbacks.hpp"
#include "vexo/panels/computation.hpp"
#include "vexo/panels/output.hpp"
#include "vexo/panels/widgets.hpp"
