// A header of the probe's menus layer.
