#pragma once
// The test programs share one main: a home folder of their own (removed at the end), a QApplication
// on the offscreen platform, right to left as the application runs, then GoogleTest.
