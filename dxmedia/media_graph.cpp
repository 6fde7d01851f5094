#include "dxmedia/media_graph.h"
#include "host/last_error.h"

#include <cstdint>
#include <limits>

#include "dxmedia/com_release.h"
#include "dxmedia/wide_path.h"
#include "host/result.h"

namespace vok {

MediaGraph mediaGraph;

namespace {

// The ends of the sentences that several commands share.
constexpr const char* kNotSetUp = ": the media player is not set up; call vok_dwinit first";
constexpr const char* kNoVideoWindow =
    ": the media player has no video window; call vok_dwinit first";

bool isOpen() {
    return mediaGraph.graphBuilder != nullptr;
}

// Makes the video window a clipped child of the host window.
void attachVideo() {
    if (mediaGraph.videoWindow != nullptr) {
        mediaGraph.videoWindow->put_Owner(OAHWND(mediaGraph.ownerWindow));
        mediaGraph.videoWindow->put_WindowStyle(kVideoWindowStyle);
    }
}

// Hides and detaches the video window, gives every reference back and undoes this
// player's COM initialisation. The graph is not stopped first.
void closeGraph() {
    MediaGraph& g = mediaGraph;
    if (g.videoWindow != nullptr) {
        g.videoWindow->put_Visible(OAFALSE);
        g.videoWindow->put_Owner(OAHWND(0));
    }
    release(g.mediaSeeking);
    release(g.mediaControl);
    release(g.basicAudio);
    release(g.videoWindow);
    release(g.graphBuilder);
    g.ownerWindow = nullptr;
    if (g.comInitialized) {
        g.comInitialized = false;
        CoUninitialize();
    }
}

} // namespace

} // namespace vok

using vok::mediaGraph;

VOK_COMMAND vok_dwinit(const vok::HostScreen* screen, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    // A second init gives back the first graph before it builds the next.
    vok::closeGraph();
    if (screen == nullptr) return vok::fail("vok_dwinit: no screen record of the owner window");
    if (FAILED(CoInitialize(nullptr)))
        return vok::fail("vok_dwinit: COM cannot be initialised on this thread");
    mediaGraph.comInitialized = true;
    void* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                &graph)) ||
        graph == nullptr) {
        vok::closeGraph();
        return vok::fail("vok_dwinit: the system has no filter graph to play media with");
    }
    mediaGraph.graphBuilder = static_cast<IGraphBuilder*>(graph);
    IGraphBuilder* builder = mediaGraph.graphBuilder;
    void* out = nullptr;
    if (SUCCEEDED(builder->QueryInterface(IID_IMediaControl, &out))) {
        mediaGraph.mediaControl = static_cast<IMediaControl*>(out);
    }
    out = nullptr;
    if (SUCCEEDED(builder->QueryInterface(IID_IMediaSeeking, &out))) {
        mediaGraph.mediaSeeking = static_cast<IMediaSeeking*>(out);
    }
    out = nullptr;
    if (SUCCEEDED(builder->QueryInterface(IID_IVideoWindow, &out))) {
        mediaGraph.videoWindow = static_cast<IVideoWindow*>(out);
    }
    out = nullptr;
    if (SUCCEEDED(builder->QueryInterface(IID_IBasicAudio, &out))) {
        mediaGraph.basicAudio = static_cast<IBasicAudio*>(out);
    }
    mediaGraph.ownerWindow = screen->window;
    vok::attachVideo();
    return vok::kOk;
}

VOK_COMMAND vok_dwplay(int32_t loop, const char* fileName, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::isOpen()) return vok::fail("vok_dwplay", vok::kNotSetUp);
    wchar_t name[vok::kPathChars];
    // A name that does not fit is treated as a file that cannot be rendered.
    if (vok::widePath(fileName, name)) {
        mediaGraph.graphBuilder->RenderFile(name, nullptr);
        // The graph hands owner and style only to the video renderers it holds when they
        // are given: the ones this file brought in get them now, before they first show.
        vok::attachVideo();
    }
    if (mediaGraph.mediaControl != nullptr) {
        mediaGraph.mediaControl->Run();
    }
    mediaGraph.loopAtEnd = loop;
    return vok::kOk;
}

VOK_COMMAND vok_dwstop(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (mediaGraph.mediaControl == nullptr) return vok::fail("vok_dwstop", vok::kNotSetUp);
    mediaGraph.mediaControl->Stop();
    return vok::kOk;
}

VOK_COMMAND vok_dwcheck(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    IMediaSeeking* seeking = mediaGraph.mediaSeeking;
    if (seeking == nullptr) return vok::fail("vok_dwcheck", vok::kNotSetUp);
    // A position the graph cannot report counts as not at the end.
    LONGLONG stop = 0;
    LONGLONG current = 0;
    if (FAILED(seeking->GetStopPosition(&stop)) || FAILED(seeking->GetCurrentPosition(&current)) ||
        stop != current) {
        return vok::fail("vok_dwcheck: the media is not at its end");
    }
    if (mediaGraph.loopAtEnd == 1) {
        LONGLONG earliest = 0;
        LONGLONG latest = 0;
        if (SUCCEEDED(seeking->GetAvailable(&earliest, &latest))) {
            seeking->SetPositions(&earliest, AM_SEEKING_AbsolutePositioning, &latest,
                                  AM_SEEKING_AbsolutePositioning);
        }
    }
    return vok::kOk;
}

VOK_COMMAND vok_dwsize(int32_t left, int32_t top, int32_t width, int32_t height) {
    vok::CommandLock lock;
    if (mediaGraph.videoWindow == nullptr) return vok::fail("vok_dwsize", vok::kNoVideoWindow);
    mediaGraph.videoWindow->SetWindowPosition(left, top, width, height);
    return vok::kOk;
}

VOK_COMMAND vok_dwview(int32_t show, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (mediaGraph.videoWindow == nullptr) return vok::fail("vok_dwview", vok::kNoVideoWindow);
    if (show == 0) {
        mediaGraph.videoWindow->put_Visible(OAFALSE);
    } else if (show == 1) {
        mediaGraph.videoWindow->put_Visible(OATRUE);
    }
    return vok::kOk;
}

VOK_COMMAND vok_dwvol(int32_t volume, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (mediaGraph.basicAudio == nullptr)
        return vok::fail(
            "vok_dwvol: the media player has no volume control; call vok_dwinit first");
    mediaGraph.basicAudio->put_Volume(volume);
    return vok::kOk;
}

VOK_COMMAND vok_dwclose(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::isOpen()) return vok::fail("vok_dwclose", vok::kNotSetUp);
    vok::closeGraph();
    return vok::kOk;
}

VOK_COMMAND vok_dwpos(int32_t what, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    IMediaSeeking* seeking = mediaGraph.mediaSeeking;
    if (seeking == nullptr) return vok::fail("vok_dwpos", vok::kNotSetUp);
    if (what != vok::kPositionCurrent && what != vok::kPositionDuration)
        return vok::fail("vok_dwpos: what is neither 0 (the position) nor 1 (the length)");
    LONGLONG value = 0;
    const HRESULT reported = what == vok::kPositionCurrent ? seeking->GetCurrentPosition(&value)
                                                           : seeking->GetDuration(&value);
    // A negative time is no position a script could use.
    if (FAILED(reported) || value < 0)
        return vok::fail("vok_dwpos: the media's graph cannot tell it");
    // Beyond 24 days in milliseconds: the largest result there is.
    const LONGLONG milliseconds = value / vok::kReferenceUnitsPerMillisecond;
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    return milliseconds > kLargest ? kLargest : int32_t(milliseconds);
}
