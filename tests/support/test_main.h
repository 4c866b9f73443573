#pragma once
// The test programs share one main: a QApplication on the offscreen platform, right to left as the
// application runs, then GoogleTest.
