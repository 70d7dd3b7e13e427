from typing import Any

# model key -> parameter key -> [widget type, options, label, default]
model_param_items: dict[str, dict[str, list[Any]]]
