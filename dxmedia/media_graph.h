#pragma once
// Plays one media file through a DirectShow filter graph into a child window of a host
// window. The end of the media is found only by polling vok_dwcheck, which also starts a
// looping file over.
#include <cstdint>

#include "host/export.h"
#include "host/host_screen.h"
#include "platform/win_types.h"

#include <dshow.h>

namespace vok {

struct MediaGraph {
    IGraphBuilder* graphBuilder = nullptr;
    IMediaControl* mediaControl = nullptr;
    IMediaSeeking* mediaSeeking = nullptr;
    IVideoWindow* videoWindow = nullptr;
    IBasicAudio* basicAudio = nullptr;
    HWND ownerWindow = nullptr;  // the host window handed to vok_dwinit
    int32_t loopAtEnd = 1;       // 1: vok_dwcheck seeks back to the start at the end
    bool comInitialized = false; // this player holds one COM initialisation of the thread
};

extern MediaGraph mediaGraph;

// Child window, clipped against its siblings.
constexpr LONG kVideoWindowStyle = WS_CHILD | WS_CLIPSIBLINGS;

// What vok_dwpos reports.
constexpr int32_t kPositionCurrent = 0;
constexpr int32_t kPositionDuration = 1;
// Positions are in the graph's default time format, reference time of 100 ns units,
// which no command changes.
constexpr LONGLONG kReferenceUnitsPerMillisecond = 10000;

} // namespace vok

VOK_COMMAND vok_dwinit(const vok::HostScreen* screen, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dwplay(int32_t loop, const char* fileName, int32_t, int32_t);
VOK_COMMAND vok_dwstop(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dwcheck(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dwsize(int32_t left, int32_t top, int32_t width, int32_t height);
VOK_COMMAND vok_dwview(int32_t show, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dwvol(int32_t volume, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dwclose(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dwpos(int32_t what, int32_t, int32_t, int32_t);
