#pragma once
// The viewer's process-wide display state, shared by the main window (which switches it) and the
// video surface (which draws and maps by it). UI thread only: the key-poll thread never reads it,
// it maps through the surface's own published rectangle.

struct ViewerState {
    bool fullScreen = false;
    int orientation = 0;  // 0 portrait, 1 landscape: how the device picture is shown
    bool debugMode = false;
    bool drawingDebugRect = false;  // a capture rectangle is being drawn with the mouse
    bool scriptOn = false;
    // Mouse-look's previous aim point, from which the next step is amplified.
    int lastAimX = 0;
    int lastAimY = 0;
};

inline constexpr int kOrientationPortrait = 0;
inline constexpr int kOrientationLandscape = 1;

ViewerState& Viewer();
