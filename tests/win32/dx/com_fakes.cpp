/*
 * Stands in for the DirectShow filter graph and the DirectMusic loader, performance and segment,
 * answering their calls with set results and a log in place of playing anything. While a ComFakes
 * exists, three class factories are registered with COM, so creation by class id reaches
 * Factory::CreateInstance, which makes objects tagged G1, L1 or P1; the loader in turn makes
 * segments S1, S2. Tests and fakes share comLog, graphSetup and musicIsPlaying: the test sets
 * answers and failure rules there, and the fakes read them and write their calls. New objects join
 * a common list and are never deleted, so liveComObjects can count references still held. Call
 * resetComFakes before setting rules or answers, since it discards them.
 */
#include "tests/win32/dx/com_fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dmusici.h>
#include <dshow.h>

namespace vok::test {

// Shared by all fakes, so calls on different objects land in one sequence and a test can check
// their order across objects. Nothing here takes a lock; calls must come from one thread at a
// time.
CallLog comLog;
// Template for graphs still to be made. makeGraph copies it, so a change reaches the next graph
// created and leaves existing ones as they were.
GraphSetup graphSetup;
// Returned unchanged by Performance::IsPlaying. DirectMusic answers S_OK for playing and S_FALSE
// for not playing; both pass SUCCEEDED, so set S_FALSE to act out music that has ended.
HRESULT musicIsPlaying = S_OK;

// Builds the log text and tags. vsnprintf cuts the result at 1023 characters and still terminates
// it, so a very long path shortens the entry and loses the arguments after it. The arguments go
// through varargs: pass c_str(), not a std::string, and match the length of each integer type.
std::string format(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Clears the call counts along with the entries and rules; if seen were kept, a rule for the first
// call in the next test would be compared with a count carried over from the last one.
void CallLog::reset() {
    calls.clear();
    rules.clear();
    seen.clear();
}

// Adds a rule that failing() checks. With nth 2 for "Download", the first call succeeds, the
// second fails and the third succeeds; nth 0 fails all of them. Rules add up, so two rules can
// fail two different calls of one method. A rule works only for names that a fake passes to
// failing(): one for "Run" or "PlaySegmentEx" has no effect.
void CallLog::fail(const std::string& method, int nth) {
    rules.emplace_back(method, nth);
}

// Counts this call and tells whether a rule hits it. Asking changes the count, so a fake must ask
// exactly once per call. Calls are counted from the last reset even when no rule exists yet: after
// two calls, a rule added with nth 3 hits the very next one.
bool CallLog::failing(const std::string& method) {
    int count = 0;
    for (auto& entry : seen) {
        if (entry.first == method) {
            count = ++entry.second;
        }
    }
    // First call under this name. Names are added only here, so each has one entry in seen and the
    // loop above can bump at most one count.
    if (count == 0) {
        seen.emplace_back(method, 1);
        count = 1;
    }
    for (const auto& rule : rules) {
        if (rule.first == method && (rule.second == 0 || rule.second == count)) {
            return true;
        }
    }
    return false;
}

namespace {

// Reference count kept apart from the COM interface, so that objects of unrelated interface types
// fit in one list. The count is unsigned: one Release too many wraps from 0 to a huge value, which
// liveComObjects then reports as a live object.
struct Counted {
    ULONG refs = 0;
};
// Does not own its entries. A graph puts in its five parts one by one, not itself.
std::vector<Counted*> objects;
// Last number given out for each kind. They are raised before use, so the first graph after a
// reset is G1.
int graphs = 0, loaders = 0, performances = 0, segments = 0;

// Turns an id into the name used in the log, in GraphSetup's missing names and in the failure
// rules for global parameters. Graph::query also picks the interface by this name, so changing a
// string in the table means changing it there and in the tests.
std::string guidName(REFGUID id) {
    struct Known {
        const GUID* guid;
        const char* name;
    } known[] = {
        {&IID_IUnknown, "IUnknown"},
        {&IID_IGraphBuilder, "IGraphBuilder"},
        {&IID_IMediaControl, "IMediaControl"},
        {&IID_IMediaSeeking, "IMediaSeeking"},
        {&IID_IVideoWindow, "IVideoWindow"},
        {&IID_IBasicAudio, "IBasicAudio"},
        {&IID_IFilterGraph, "IFilterGraph"},
        {&IID_IDirectMusicLoader8, "IDirectMusicLoader8"},
        {&IID_IDirectMusicPerformance8, "IDirectMusicPerformance8"},
        {&IID_IDirectMusicSegment8, "IDirectMusicSegment8"},
        {&CLSID_DirectMusicSegment, "DirectMusicSegment"},
        {&GUID_DirectMusicAllTypes, "AllTypes"},
        {&GUID_StandardMIDIFile, "StandardMIDIFile"},
        {&GUID_PerfMasterVolume, "PerfMasterVolume"},
        {&GUID_PerfMasterTempo, "PerfMasterTempo"},
    };
    for (const Known& k : known) {
        if (IsEqualGUID(id, *k.guid)) {
            return k.name;
        }
    }
    // Ids outside the table share one name, so the log cannot tell them apart; add an entry when a
    // test needs to.
    return "other";
}

// Converts with the system's ANSI code page, so characters outside it may come out replaced in the
// log.
std::string narrow(const WCHAR* text) {
    if (text == nullptr) {
        return "null";
    }
    char out[1024];
    // The length -1 converts the terminator too, which leaves out usable as a C string. The call
    // returns 0 when the text does not fit in 1024 bytes, and the log then shows a fixed word in
    // place of a half-filled buffer.
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr) == 0) {
        return "unconvertible";
    }
    return out;
}

// Logs whether a pointer was given, not its value, since addresses differ from run to run and
// could not be compared with expected text.
const char* present(const void* p) {
    return p == nullptr ? "null" : "set";
}

// The cast makes the argument match %lld whatever type LONGLONG is defined as.
std::string longlong(LONGLONG v) {
    return format("%lld", static_cast<long long>(v));
}

// ---- filter graph: one object per interface, sharing the graph's setup -------------

struct Graph;

// Common IUnknown part of the five graph interfaces. Each part has its own count, so a leak can be
// traced to one interface, while QueryInterface goes to the shared Graph. AddRef is not logged but
// Release is. QueryInterface and Release are defined further down because they need the complete
// Graph type.
template <typename I> struct GraphPart : I, Counted {
    // Back pointer to the Graph that contains this part; it is dereferenced without a check, so
    // makeGraph must set it before the part is handed out.
    Graph* graph = nullptr;
    // Interface name shown by Release, as in "Release(G1, IVideoWindow)"; it tells the parts of
    // one graph apart.
    const char* name = "";
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override;
};

// Also serves as the graph's IUnknown and IFilterGraph, which works because IGraphBuilder derives
// from both.
struct Builder : GraphPart<IGraphBuilder> {
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR playList) override;
    // Methods the tests do not drive return E_NOTIMPL, here and in the other fakes. They write no
    // log entry, count nothing for failing() and leave out parameters untouched, so code that
    // starts to use one sees a failed call with no trace in the log.
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Render(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return E_NOTIMPL; }
};
// Keeps no running state: Run and Stop log and succeed in whatever order they come.
struct Control : GraphPart<IMediaControl> {
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return E_NOTIMPL; }
};
// Reads its positions from the graph's own setup. Nothing advances them, so playback reaches its
// end only if the setup already says so.
struct Seeking : GraphPart<IMediaSeeking> {
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* out) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* out) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* out) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG,
                                                const GUID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRate(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG*) override { return E_NOTIMPL; }
};
// Logs window settings without touching a window, so the owner handle need not be a real one.
struct Video : GraphPart<IVideoWindow> {
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND owner) override;
    HRESULT STDMETHODCALLTYPE put_WindowStyle(long style) override;
    HRESULT STDMETHODCALLTYPE put_Visible(long visible) override;
    HRESULT STDMETHODCALLTYPE SetWindowPosition(long left, long top, long width,
                                                long height) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_Caption(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Caption(OLECHAR**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowStyle(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_WindowStyleEx(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowStyleEx(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AutoShow(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AutoShow(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_WindowState(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowState(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_BackgroundPalette(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BackgroundPalette(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Visible(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Left(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Left(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Width(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Width(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Top(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Top(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Height(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Height(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Owner(OAHWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MessageDrain(OAHWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BorderColor(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_BorderColor(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullScreenMode(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FullScreenMode(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetWindowForeground(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyOwnerMessage(OAHWND, long int, LONG_PTR, LONG_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetWindowPosition(long int*, long int*, long int*,
                                                long int*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMinIdealImageSize(long int*, long int*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMaxIdealImageSize(long int*, long int*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetRestorePosition(long int*, long int*, long int*,
                                                 long int*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE HideCursor(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsCursorHidden(long int*) override { return E_NOTIMPL; }
};
struct Audio : GraphPart<IBasicAudio> {
    HRESULT STDMETHODCALLTYPE put_Volume(long volume) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Volume(long int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Balance(long int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Balance(long int*) override { return E_NOTIMPL; }
};

// Holds all five parts by value, so a pointer to any part stays valid as long as the Graph, which
// is never deleted. The parts point back here for the tag and the setup.
struct Graph {
    int number;
    GraphSetup setup;
    Builder builder;
    Control control;
    Seeking seeking;
    Video video;
    Audio audio;

    std::string tag() const { return format("G%d", number); }

    // Hands out a part and adds a reference to that part alone. The request is logged before it is
    // judged, so refused ones appear in the log too. On refusal *out stays null and no count
    // changes.
    HRESULT query(REFIID id, void** out) {
        *out = nullptr;
        const std::string name = guidName(id);
        comLog.record(format("QueryInterface(%s, %s)", tag().c_str(), name.c_str()));
        // Tested before the chain below, so a test can take away any interface by name,
        // IGraphBuilder included, to reach the caller's error paths.
        if (setup.missing.count(name) != 0) {
            return E_NOINTERFACE;
        }
        // An IUnknown pointer can go out as the requested interface because each of these
        // interfaces comes first in its part and derives from IUnknown by single inheritance, so
        // both pointers hold the same address.
        IUnknown* part = nullptr;
        // Asking any part for IUnknown yields the builder's pointer; COM compares that pointer to
        // decide whether two interfaces belong to one object.
        if (name == "IGraphBuilder" || name == "IUnknown" || name == "IFilterGraph") {
            part = &builder;
            builder.AddRef();
        } else if (name == "IMediaControl") {
            part = &control;
            control.AddRef();
        } else if (name == "IMediaSeeking") {
            part = &seeking;
            seeking.AddRef();
        } else if (name == "IVideoWindow") {
            part = &video;
            video.AddRef();
        } else if (name == "IBasicAudio") {
            part = &audio;
            audio.AddRef();
        } else {
            return E_NOINTERFACE;
        }
        *out = part;
        return S_OK;
    }
};

template <typename I>
HRESULT STDMETHODCALLTYPE GraphPart<I>::QueryInterface(REFIID id, void** out) {
    return graph->query(id, out);
}
// Logs before lowering the count and deletes nothing at zero, because the part lives inside its
// Graph.
template <typename I> ULONG STDMETHODCALLTYPE GraphPart<I>::Release() {
    comLog.record(format("Release(%s, %s)", graph->tag().c_str(), name));
    return --refs;
}

// Succeeds for any file name without opening it, so paths that do not exist can be used. The play
// list shows only as "null" or "set".
HRESULT STDMETHODCALLTYPE Builder::RenderFile(LPCWSTR file, LPCWSTR playList) {
    comLog.record(format("RenderFile(%s, %s, %s)", graph->tag().c_str(), narrow(file).c_str(),
                         present(playList)));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Control::Run() {
    comLog.record(format("Run(%s)", graph->tag().c_str()));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Control::Stop() {
    comLog.record(format("Stop(%s)", graph->tag().c_str()));
    return S_OK;
}
// Logged before the rule is checked, so a call made to fail leaves the same entry as one that
// works. On failure *out is not written. The three getters after this one follow the same pattern.
HRESULT STDMETHODCALLTYPE Seeking::GetStopPosition(LONGLONG* out) {
    comLog.record(format("GetStopPosition(%s)", graph->tag().c_str()));
    if (comLog.failing("GetStopPosition")) {
        return E_NOTIMPL;
    }
    *out = graph->setup.stop;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Seeking::GetCurrentPosition(LONGLONG* out) {
    comLog.record(format("GetCurrentPosition(%s)", graph->tag().c_str()));
    if (comLog.failing("GetCurrentPosition")) {
        return E_NOTIMPL;
    }
    *out = graph->setup.current;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Seeking::GetDuration(LONGLONG* out) {
    comLog.record(format("GetDuration(%s)", graph->tag().c_str()));
    if (comLog.failing("GetDuration")) {
        return E_NOTIMPL;
    }
    *out = graph->setup.duration;
    return S_OK;
}
// One rule covers both values: a failing call writes neither.
HRESULT STDMETHODCALLTYPE Seeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    comLog.record(format("GetAvailable(%s)", graph->tag().c_str()));
    if (comLog.failing("GetAvailable")) {
        return E_NOTIMPL;
    }
    *earliest = graph->setup.earliest;
    *latest = graph->setup.latest;
    return S_OK;
}
// Records the request without applying it: GetCurrentPosition and GetStopPosition keep returning
// what the setup held. A test checks a seek through the log, not by reading the position back.
HRESULT STDMETHODCALLTYPE Seeking::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                LONGLONG* stop, DWORD stopFlags) {
    // Each position may be null, in which case it is not read. The strings from longlong are
    // temporaries, but they live until the whole expression ends, so c_str() stays valid while
    // format reads it.
    comLog.record(format("SetPositions(%s, %s, %lu, %s, %lu)", graph->tag().c_str(),
                         current ? longlong(*current).c_str() : "null", currentFlags,
                         stop ? longlong(*stop).c_str() : "null", stopFlags));
    return S_OK;
}
// The cast leaves 32 bits to print, which is enough because window handles have only 32
// significant bits even in a 64-bit process.
HRESULT STDMETHODCALLTYPE Video::put_Owner(OAHWND owner) {
    comLog.record(format("put_Owner(%s, 0x%lx)", graph->tag().c_str(), (unsigned long)owner));
    return S_OK;
}
// Printed as unsigned hex so that style bits can be read: WS_POPUP, negative as a long, comes out
// as 0x80000000.
HRESULT STDMETHODCALLTYPE Video::put_WindowStyle(long style) {
    comLog.record(format("put_WindowStyle(%s, 0x%lx)", graph->tag().c_str(), (unsigned long)style));
    return S_OK;
}
// Printed signed, so OATRUE, which is -1, appears as "put_Visible(G1, -1)" and can be told from a
// plain 1.
HRESULT STDMETHODCALLTYPE Video::put_Visible(long visible) {
    comLog.record(format("put_Visible(%s, %ld)", graph->tag().c_str(), visible));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Video::SetWindowPosition(long left, long top, long width, long height) {
    comLog.record(format("SetWindowPosition(%s, %ld, %ld, %ld, %ld)", graph->tag().c_str(), left,
                         top, width, height));
    return S_OK;
}
// Logs the number as given, with no range check or conversion.
HRESULT STDMETHODCALLTYPE Audio::put_Volume(long volume) {
    comLog.record(format("put_Volume(%s, %ld)", graph->tag().c_str(), volume));
    return S_OK;
}

// Builds a graph whose parts all have a count of 0; the query that follows in CreateInstance adds
// the first reference. If that query is refused, the graph does not count as live.
Graph* makeGraph() {
    // The setup is copied here, so each graph keeps the values that were in force when it was
    // made.
    auto* g = new Graph{++graphs, graphSetup, {}, {}, {}, {}, {}};
    g->builder.graph = g;
    g->builder.name = "IGraphBuilder";
    g->control.graph = g;
    g->control.name = "IMediaControl";
    g->seeking.graph = g;
    g->seeking.name = "IMediaSeeking";
    g->video.graph = g;
    g->video.name = "IVideoWindow";
    g->audio.graph = g;
    g->audio.name = "IBasicAudio";
    // The parts have different types, so the list type is spelled out to convert each pointer to
    // its Counted base. A new part has to be added here as well, or liveComObjects will miss it.
    for (Counted* c : std::initializer_list<Counted*>{&g->builder, &g->control, &g->seeking,
                                                      &g->video, &g->audio}) {
        objects.push_back(c);
    }
    return g;
}

// ---- DirectMusic -----------------------------------------------------------------

template <typename I> struct MusicObject : I, Counted {
    // Set by whoever creates the object, together with refs = 1, since the new pointer goes
    // straight to the caller without passing through QueryInterface.
    std::string tag;
    // Refuses any id, IUnknown included; callers must ask for the right interface when they create
    // the object. The attempt is still logged.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        comLog.record(format("QueryInterface(%s, %s)", tag.c_str(), guidName(id).c_str()));
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, so the object can still log a call made after its last
    // Release.
    ULONG STDMETHODCALLTYPE Release() override {
        comLog.record(format("Release(%s)", tag.c_str()));
        return --refs;
    }
};

// Declared ahead because Segment::Download needs it, while its body needs Segment and Performance
// complete.
std::string tagOf(IUnknown* object);

// Made only by Loader::LoadObjectFromFile.
struct Segment : MusicObject<IDirectMusicSegment8> {
    HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD groups, DWORD index, MUSIC_TIME time,
                                       void* data) override {
        // Shows only whether data was given, because its type depends on the parameter id.
        comLog.record(format("SetParam(%s, %s, 0x%lx, %lu, %ld, %s)", tag.c_str(),
                             guidName(type).c_str(), groups, index, long(time), present(data)));
        return comLog.failing("SetParam") ? E_FAIL : S_OK;
    }
    // Names the target by tag, as in "Download(S1, P1)", so a test can check that the segment went
    // to the right performance.
    HRESULT STDMETHODCALLTYPE Download(IUnknown* target) override {
        comLog.record(format("Download(%s, %s)", tag.c_str(), tagOf(target).c_str()));
        return comLog.failing("Download") ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRepeats(DWORD repeats) override {
        // Hex keeps the endless repeat value readable: DMUS_SEG_REPEAT_INFINITE prints as
        // 0xffffffff.
        comLog.record(format("SetRepeats(%s, 0x%lx)", tag.c_str(), repeats));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLength(MUSIC_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRepeats(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultResolution(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultResolution(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrack(const GUID&, DWORD, DWORD, IDirectMusicTrack**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTrackGroup(IDirectMusicTrack*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InsertTrack(IDirectMusicTrack*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveTrack(IDirectMusicTrack*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitPlay(IDirectMusicSegmentState**, IDirectMusicPerformance*,
                                       DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGraph(IDirectMusicGraph**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddNotificationType(const GUID&) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveNotificationType(const GUID&) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParam(const GUID&, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*,
                                       void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Clone(MUSIC_TIME, MUSIC_TIME, IDirectMusicSegment**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetStartPoint(MUSIC_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLoopPoints(MUSIC_TIME, MUSIC_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLoopPoints(MUSIC_TIME*, MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPChannelsUsed(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTrackConfig(const GUID&, DWORD, DWORD, DWORD, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAudioPathConfig(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compose(MUSIC_TIME, IDirectMusicSegment*, IDirectMusicSegment*,
                                      IDirectMusicSegment**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unload(IUnknown*) override { return E_NOTIMPL; }
};

// Lets tagOf recognise segments. resetComFakes does not empty it, so a pointer kept from before a
// reset still finds its old tag.
std::vector<Segment*> allSegments;

struct Loader : MusicObject<IDirectMusicLoader8> {
    HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID type, WCHAR* path,
                                                 WINBOOL clear) override {
        comLog.record(format("SetSearchDirectory(%s, %s, %s, %d)", tag.c_str(),
                             guidName(type).c_str(), narrow(path).c_str(), int(clear)));
        return S_OK;
    }
    // Makes a new segment on each successful call, even for the same path, and never looks for the
    // file. The ids are logged but not checked. On failure *out is left as the caller had it.
    HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID cls, REFIID id, WCHAR* path,
                                                 void** out) override {
        // The text is kept back until the outcome is known, so the entry ends in " failed" or in
        // the new tag, such as " -> S1". A failed load uses up no segment number.
        std::string call =
            format("LoadObjectFromFile(%s, %s, %s, %s)", tag.c_str(), guidName(cls).c_str(),
                   guidName(id).c_str(), narrow(path).c_str());
        if (comLog.failing("LoadObjectFromFile")) {
            comLog.record(call + " failed");
            // The code DirectMusic uses for a file that could not be opened, so callers see a
            // realistic failure.
            return DMUS_E_LOADER_FAILEDOPEN;
        }
        auto* segment = new Segment;
        segment->tag = format("S%d", ++segments);
        // This is the caller's reference, to be given back with one Release.
        segment->refs = 1;
        objects.push_back(segment);
        allSegments.push_back(segment);
        comLog.record(call + " -> " + segment->tag);
        *out = static_cast<IDirectMusicSegment8*>(segment);
        return S_OK;
    }
    // The Windows headers define GetObject as a macro, so in an ANSI build the interface method
    // itself is declared as GetObjectA and the override must carry that name. AddPortA in
    // Performance has the same cause.
    HRESULT STDMETHODCALLTYPE GetObjectA(LPDMUS_OBJECTDESC, const IID&, void**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetObject(LPDMUS_OBJECTDESC) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScanDirectory(const GUID&, WCHAR*, WCHAR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CacheObject(IDirectMusicObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseObject(IDirectMusicObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearCache(const GUID&) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableCache(const GUID&, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumObject(const GUID&, DWORD, LPDMUS_OBJECTDESC) override {
        return E_NOTIMPL;
    }
    void STDMETHODCALLTYPE CollectGarbage() override {}
    HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown*) override { return E_NOTIMPL; }
};

struct Performance : MusicObject<IDirectMusicPerformance8> {
    // Reports whether the pointers were given and writes nothing through music or sound, so after
    // success they still hold what the caller put there.
    HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** music, IDirectSound** sound, HWND window,
                                        DWORD pathType, DWORD channels, DWORD flags,
                                        DMUS_AUDIOPARAMS* params) override {
        comLog.record(format("InitAudio(%s, %s, %s, %s, %lu, %lu, 0x%lx, %s)", tag.c_str(),
                             present(music), present(sound), present(window), pathType, channels,
                             flags, present(params)));
        return comLog.failing("InitAudio") ? E_FAIL : S_OK;
    }
    // Logs the value as well as the id, so a test can check the volume or tempo that was sent.
    HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID type, void* data, DWORD size) override {
        std::string value = "null";
        // Only four-byte values are read. Data of another size also prints as "null", so read the
        // value together with the size at the end of the entry.
        if (data != nullptr && size == 4) {
            // Tempo is a float and the other parameters are taken as LONG, so the id decides how
            // the bytes are read: a tempo of 1.5 prints as "1.5", whereas the same bytes read as a
            // LONG would print as 1069547520. memcpy avoids any demand on the alignment of data.
            if (IsEqualGUID(type, GUID_PerfMasterTempo)) {
                float f;
                std::memcpy(&f, data, 4);
                value = format("%g", double(f));
            } else {
                LONG v;
                std::memcpy(&v, data, 4);
                value = format("%ld", v);
            }
        }
        comLog.record(format("SetGlobalParam(%s, %s, %s, %lu)", tag.c_str(), guidName(type).c_str(),
                             value.c_str(), size));
        // The rule name is the parameter, not the method: fail("PerfMasterVolume", 1) hits the
        // first volume call and leaves tempo calls alone, because each parameter has its own
        // count.
        return comLog.failing(guidName(type)) ? E_FAIL : S_OK;
    }
    // Logs the source by tag and the other pointers only as "null" or "set". state is not written,
    // so the caller gets no segment state back.
    HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown* source, WCHAR* name, IUnknown* transition,
                                            DWORD flags, __int64 start,
                                            IDirectMusicSegmentState** state, IUnknown* from,
                                            IUnknown* path) override {
        comLog.record(format("PlaySegmentEx(%s, %s, %s, %s, %lu, %lld, %s, %s, %s)", tag.c_str(),
                             tagOf(source).c_str(), present(name), present(transition), flags,
                             static_cast<long long>(start), present(state), present(from),
                             present(path)));
        return S_OK;
    }
    // Unlike PlaySegmentEx, this shows the segment only as "null" or "set". A null segment asks
    // DirectMusic to stop everything, so that difference is the one the log keeps.
    HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state,
                                   MUSIC_TIME time, DWORD flags) override {
        comLog.record(format("Stop(%s, %s, %s, %ld, %lu)", tag.c_str(), present(segment),
                             present(state), long(time), flags));
        return S_OK;
    }
    // Changes no reference count; the caller still has to Release the performance.
    HRESULT STDMETHODCALLTYPE CloseDown() override {
        comLog.record(format("CloseDown(%s)", tag.c_str()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Init(IDirectMusic**, LPDIRECTSOUND, HWND) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment*, DWORD, long long int,
                                          IDirectMusicSegmentState**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSegmentState(IDirectMusicSegmentState**, MUSIC_TIME) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrepareTime(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrepareTime(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBumperLength(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBumperLength(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendPMsg(DMUS_PMSG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MusicToReferenceTime(MUSIC_TIME, REFERENCE_TIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReferenceToMusicTime(REFERENCE_TIME, MUSIC_TIME*) override {
        return E_NOTIMPL;
    }
    // The answer is the same for every segment and does not depend on earlier PlaySegmentEx or
    // Stop calls; the test changes musicIsPlaying itself.
    HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment* segment,
                                        IDirectMusicSegmentState* state) override {
        comLog.record(
            format("IsPlaying(%s, %s, %s)", tag.c_str(), tagOf(segment).c_str(), present(state)));
        return musicIsPlaying;
    }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AllocPMsg(ULONG, DMUS_PMSG**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGraph(IDirectMusicGraph**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE, REFERENCE_TIME) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AddNotificationType(const GUID&) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveNotificationType(const GUID&) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddPortA(IDirectMusicPort*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemovePort(IDirectMusicPort*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AssignPChannelBlock(DWORD, IDirectMusicPort*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AssignPChannel(DWORD, IDirectMusicPort*, DWORD, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PChannelInfo(DWORD, IDirectMusicPort**, DWORD*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument*, DWORD,
                                                 IDirectMusicDownloadedInstrument**,
                                                 DMUS_NOTERANGE*, DWORD, IDirectMusicPort**, DWORD*,
                                                 DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invalidate(MUSIC_TIME, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParam(const GUID&, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*,
                                       void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetParam(const GUID&, DWORD, DWORD, MUSIC_TIME, void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGlobalParam(const GUID&, void*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetLatencyTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetQueueTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AdjustTime(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResolvedTime(REFERENCE_TIME, REFERENCE_TIME*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MIDIToMusic(BYTE, DMUS_CHORD_KEY*, BYTE, BYTE, WORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MusicToMIDI(WORD, DMUS_CHORD_KEY*, BYTE, BYTE, BYTE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TimeToRhythm(MUSIC_TIME, DMUS_TIMESIGNATURE*, WORD*, BYTE*, BYTE*,
                                           short int*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RhythmToTime(WORD, BYTE, BYTE, short int, DMUS_TIMESIGNATURE*,
                                           MUSIC_TIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE StopEx(IUnknown*, long long int, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClonePMsg(DMUS_PMSG*, DMUS_PMSG**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateAudioPath(IUnknown*, WINBOOL,
                                              IDirectMusicAudioPath**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateStandardAudioPath(DWORD, DWORD, WINBOOL,
                                                      IDirectMusicAudioPath**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetDefaultAudioPath(IDirectMusicAudioPath*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioPath(IDirectMusicAudioPath**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetParamEx(const GUID&, DWORD, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*,
                                         void*) override {
        return E_NOTIMPL;
    }
};

// Used by tagOf and, like allSegments, kept across resets.
std::vector<Performance*> allPerformances;

// Finds the tag by comparing addresses and calls nothing on the object, so a pointer these fakes
// did not make is harmless and gives "unknown". Loaders and graph parts are not searched and give
// that too.
std::string tagOf(IUnknown* object) {
    if (object == nullptr) {
        return "null";
    }
    for (Segment* s : allSegments) {
        // The cast picks the interface pointer that callers were given, so both sides are compared
        // as the same IUnknown.
        if (object == static_cast<IDirectMusicSegment8*>(s)) {
            return s->tag;
        }
    }
    for (Performance* p : allPerformances) {
        if (object == static_cast<IDirectMusicPerformance8*>(p)) {
            return p->tag;
        }
    }
    return "unknown";
}

// ---- class factories ---------------------------------------------------------------

enum class Kind { graph, loader, performance };

// One class serves all three class ids; kind decides what is made, and name goes into the log and
// the failure rule. Factories are not in the objects list, so references COM holds on them do not
// affect liveComObjects.
struct Factory : IClassFactory {
    Kind kind;
    const char* name;
    explicit Factory(Kind k, const char* n) : kind(k), name(n) {}
    // Not logged, because COM itself makes these calls and they would mix with those of the code
    // under test.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Factories are static objects, so no count is kept; the fixed 2 and 1 just tell callers that
    // the object is still alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
    // Logs the outcome on one line, as in "CreateInstance(FilterGraph, null, IGraphBuilder) ->
    // G1". A non-null outer is reported but does not change what is made.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** out) override {
        *out = nullptr;
        std::string call =
            format("CreateInstance(%s, %s, %s)", name, present(outer), guidName(id).c_str());
        // The rule name includes the factory, for example "CreateInstance DirectMusicLoader", so a
        // test can fail one class and let the others work.
        if (comLog.failing(std::string("CreateInstance ") + name)) {
            comLog.record(call + " failed");
            return E_OUTOFMEMORY;
        }
        switch (kind) {
        case Kind::graph: {
            Graph* g = makeGraph();
            // Logged before the query, so the creation entry comes ahead of the QueryInterface
            // entry that a graph writes as its first call.
            comLog.record(call + " -> " + g->tag());
            return g->query(id, out);
        }
        case Kind::loader: {
            // The wrong id returns without a log entry or a new number, though failing() has
            // already counted the call. The performance case does the same.
            if (!IsEqualGUID(id, IID_IDirectMusicLoader8)) {
                return E_NOINTERFACE;
            }
            auto* loader = new Loader;
            loader->tag = format("L%d", ++loaders);
            // The object starts with the caller's one reference, as QueryInterface is not used to
            // hand it out.
            loader->refs = 1;
            objects.push_back(loader);
            comLog.record(call + " -> " + loader->tag);
            *out = static_cast<IDirectMusicLoader8*>(loader);
            return S_OK;
        }
        case Kind::performance: {
            if (!IsEqualGUID(id, IID_IDirectMusicPerformance8)) {
                return E_NOINTERFACE;
            }
            auto* performance = new Performance;
            performance->tag = format("P%d", ++performances);
            performance->refs = 1;
            objects.push_back(performance);
            allPerformances.push_back(performance);
            comLog.record(call + " -> " + performance->tag);
            *out = static_cast<IDirectMusicPerformance8*>(performance);
            return S_OK;
        }
        }
        // Reached only if kind holds a value without a case above.
        return E_FAIL;
    }
};

Factory graphFactory{Kind::graph, "FilterGraph"};
Factory loaderFactory{Kind::loader, "DirectMusicLoader"};
Factory performanceFactory{Kind::performance, "DirectMusicPerformance"};

} // namespace

// Counts objects made since the last reset that still have references. Graph parts count
// separately: holding the builder and the control of one graph gives 2. A test expects 0 once the
// code under test has released everything.
int liveComObjects() {
    int live = 0;
    for (Counted* c : objects) {
        live += c->refs > 0 ? 1 : 0;
    }
    return live;
}

// Brings log, rules, answers and numbering back to their starting state. The list of objects is
// emptied too, so references leaked before the reset do not show in the next count.
void resetComFakes() {
    comLog.reset();
    graphSetup = GraphSetup{};
    musicIsPlaying = S_OK;
    // Objects are kept, never freed: a late call on one is recorded, not a crash.
    objects.clear();
    // Numbering starts over so that expected text such as "Run(G1)" does not depend on which tests
    // ran before.
    graphs = loaders = performances = segments = 0;
}

// COM must already be initialised on this thread, or registration fails and ok_ becomes false.
ComFakes::ComFakes() {
    // The two arrays are matched by index, so a factory and its class id must stand at the same
    // place, and the loop limit must follow when one is added.
    Factory* factories[] = {&graphFactory, &loaderFactory, &performanceFactory};
    const CLSID* classes[] = {&CLSID_FilterGraph, &CLSID_DirectMusicLoader,
                              &CLSID_DirectMusicPerformance};
    ok_ = true;
    // Once one registration fails, && skips the rest and their cookies are not written.
    // REGCLS_MULTIPLEUSE lets one registration serve any number of creations.
    for (int i = 0; i < 3; ++i) {
        ok_ =
            ok_ && SUCCEEDED(CoRegisterClassObject(*classes[i], factories[i], CLSCTX_INPROC_SERVER,
                                                   REGCLS_MULTIPLEUSE, &cookies_[i]));
    }
}

// Withdraws the factories, so creation after this point no longer reaches the fakes. Objects
// already made stay usable.
ComFakes::~ComFakes() {
    for (DWORD cookie : cookies_) {
        // A zero cookie marks a class that was never registered. This relies on cookies_ being
        // zero before the constructor runs its loop.
        if (cookie != 0) {
            CoRevokeClassObject(cookie);
        }
    }
}

} // namespace vok::test
