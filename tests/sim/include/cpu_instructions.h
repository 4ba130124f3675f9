// The processor layer as host tests have it: nothing is inline, and sim/machine.cc defines it all.
#pragma once
