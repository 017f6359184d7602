#pragma once

#include <QElapsedTimer>

// Work done a step at a time between the user's events (a register adding
// up a long list): steps for a slice of time, then the window answers
// again. A step read cold from the disk takes several times a warm one, so
// the slice is of time, not of steps. True once no step is left.
template <class Steps> bool stepForASlice(Steps& steps, int sliceMs) {
    QElapsedTimer slice;
    slice.start();
    bool more = steps.step();
    while (more && !slice.hasExpired(sliceMs))
        more = steps.step();
    return !more;
}
