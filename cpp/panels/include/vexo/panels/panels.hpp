// Everything a panel file needs: pybind11, the widget builders, output areas and callbacks.
#pragma once
#include "vexo/panels/callbacks.hpp"
#include "vexo/panels/output.hpp"
#include "vexo/panels/widgets.hpp"
