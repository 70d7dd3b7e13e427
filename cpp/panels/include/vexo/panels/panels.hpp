// Everything a panel file needs: pybind11, the widget builders, output areas, callbacks, the
// computations several outputs share and the progress text of long steps.
#pragma once
#include "vexo/panels/callbacks.hpp"
#include "vexo/panels/computation.hpp"
#include "vexo/panels/output.hpp"
#include "vexo/panels/progress.hpp"
#include "vexo/panels/widgets.hpp"
