// A header of the probe's match layer.
