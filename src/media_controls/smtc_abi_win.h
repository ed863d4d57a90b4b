/*
 * Lets C++ drive the Windows media transport controls through raw COM interfaces. The interop
 * interface yields the controls of a window; these give the playback status, the enabled buttons,
 * the button event and the display updater, which leads on to the music properties and the
 * thumbnail. A second interface of the controls takes the timeline and reports seek requests. The
 * event handlers are implemented on the program's side and called by the system; the other
 * interfaces are implemented by the system.
 */
#pragma once

#include <windows.h>

#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

namespace media_controls {

// These declarations mirror the Windows SDK's ABI headers (windows.media.h, windows.storage.streams.h and
// systemmediatransportcontrolsinterop.h), which mingw-w64 does not ship. Only the vtable order, the
// signatures and the IIDs reach the system, so every slot up to the last one called is declared, used or not,
// in the SDK's order.
namespace abi {

// Passed by value in the setters below, so its size and single member are part of the call's
// binary form.
struct TimeSpan
{
    INT64 Duration; // 100-nanosecond ticks
};
// Multiply seconds by this to get ticks, divide ticks by it to get seconds: 12.5 s is 125,000,000
// ticks. As a double it keeps fractions of a second until the result is converted to INT64.
constexpr double kTicksPerSecond = 10'000'000.0;

// These numbers cross to the system as 32-bit integers, so neither the values nor the INT32 base
// may change.
enum class MediaPlaybackStatus : INT32 { Closed = 0, Changing = 1, Stopped = 2, Playing = 3, Paused = 4 };
enum class MediaPlaybackType : INT32 { Unknown = 0, Music = 1, Video = 2, Image = 3 };
enum class Button : INT32 {
    Play = 0,
    Pause = 1,
    Stop = 2,
    Record = 3,
    FastForward = 4,
    Rewind = 5,
    Next = 6,
    Previous = 7,
    ChannelUp = 8,
    ChannelDown = 9,
};

// Declared early because the delegate's Invoke names the controls before their full definition.
struct ISystemMediaTransportControls;

// Windows.Storage.Streams: only passed through, never called.
struct IRandomAccessStream : IInspectable
{
};
// Made by the Create methods of the statics interface further down and handed to put_Thumbnail.
struct IRandomAccessStreamReference : IInspectable
{
};

// {ddb0472d-c911-4a1f-86d9-dc3d71a95f5a}
constexpr GUID IID_SystemMediaTransportControlsInterop = {
    0xddb0472d, 0xc911, 0x4a1f, {0x86, 0xd9, 0xdc, 0x3d, 0x71, 0xa9, 0x5f, 0x5a}};
struct ISystemMediaTransportControlsInterop : IInspectable
{
    // riid must match the pointer type behind the out parameter: IID_SystemMediaTransportControls
    // goes with an ISystemMediaTransportControls*. The caller owns the reference it receives and
    // must release it.
    virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND appWindow, REFIID riid,
                                                   void** mediaTransportControl) = 0;
};

struct ISystemMediaTransportControlsButtonPressedEventArgs : IInspectable
{
    // The first method of an IInspectable interface sits in slot 6, counting from 0: three slots
    // belong to IUnknown and three more to IInspectable.
    virtual HRESULT STDMETHODCALLTYPE get_Button(Button* value) = 0;
};

struct IPlaybackPositionChangeRequestedEventArgs : IInspectable
{
    // The position is in ticks, so 1,250,000,000 means 125 s into the track.
    virtual HRESULT STDMETHODCALLTYPE get_RequestedPlaybackPosition(TimeSpan* value) = 0;
};

// Windows.Foundation.TypedEventHandler<SystemMediaTransportControls, Args>: a delegate, so IUnknown based.
template <typename Args> struct ITypedEventHandler : IUnknown
{
    // With IUnknown as its base, Invoke is slot 3. Deriving from IInspectable would move it to
    // slot 6, and the system would call the wrong function. An implementation must answer
    // QueryInterface for the matching handler IID below, and must AddRef sender or args to keep
    // them after it returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ISystemMediaTransportControls* sender, Args* args) = 0;
};

// The delegates' IIDs are the WinRT parameterised IIDs of
// TypedEventHandler<SystemMediaTransportControls, SystemMediaTransportControlsButtonPressedEventArgs> and
// TypedEventHandler<SystemMediaTransportControls, PlaybackPositionChangeRequestedEventArgs>.
// {0557e996-7b23-5bae-aa81-ea0d671143a4}
constexpr GUID IID_ButtonPressedHandler = {
    0x0557e996, 0x7b23, 0x5bae, {0xaa, 0x81, 0xea, 0x0d, 0x67, 0x11, 0x43, 0xa4}};
// {44e34f15-bdc0-50a7-ace4-39e91fb753f1}
constexpr GUID IID_PlaybackPositionChangeRequestedHandler = {
    0x44e34f15, 0xbdc0, 0x50a7, {0xac, 0xe4, 0x39, 0xe9, 0x1f, 0xb7, 0x53, 0xf1}};

// {6bbf0c59-d0a0-4d26-92a0-f978e1d18e7b}
struct IMusicDisplayProperties : IInspectable
{
    // By the WinRT string rules, a getter gives the caller an HSTRING to free with
    // WindowsDeleteString, while a setter leaves its argument owned by the caller.
    virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AlbumArtist(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Artist(HSTRING value) = 0;
};

// {00368462-97d3-44b9-b00f-008afcefaf18}
constexpr GUID IID_MusicDisplayProperties2 = {
    0x00368462, 0x97d3, 0x44b9, {0xb0, 0x0f, 0x00, 0x8a, 0xfc, 0xef, 0xaf, 0x18}};
// The album title is on a separate interface of the same object, reached through QueryInterface.
// Casting an IMusicDisplayProperties pointer would not do: slot 6 there is get_Title, not
// get_AlbumTitle.
struct IMusicDisplayProperties2 : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_AlbumTitle(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AlbumTitle(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TrackNumber(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TrackNumber(UINT32 value) = 0;
    // The collection type is not declared here; any interface pointer has the same size, so the
    // slot keeps its shape.
    virtual HRESULT STDMETHODCALLTYPE get_Genres(IInspectable** value) = 0;
};

// {8abbc53e-fa55-4ecf-ad8e-c984e5dd1550}
struct ISystemMediaTransportControlsDisplayUpdater : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_Type(MediaPlaybackType* value) = 0;
    // Set the type to Music before asking for the music properties, since they apply to that type.
    virtual HRESULT STDMETHODCALLTYPE put_Type(MediaPlaybackType value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AppMediaId(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AppMediaId(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Thumbnail(IRandomAccessStreamReference** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Thumbnail(IRandomAccessStreamReference* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MusicProperties(IMusicDisplayProperties** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VideoProperties(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ImageProperties(IInspectable** value) = 0;
    // The file and the asynchronous operation are typed as plain IInspectable, which is enough to
    // hold the slot.
    virtual HRESULT STDMETHODCALLTYPE CopyFromFileAsync(MediaPlaybackType type, IInspectable* source,
                                                        IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearAll() = 0;
    // Changes made through the updater and its properties show up only after this call, so it
    // comes last.
    virtual HRESULT STDMETHODCALLTYPE Update() = 0;
};

// {99fa3ff4-1742-42a6-902e-087d41f965ec}
constexpr GUID IID_SystemMediaTransportControls = {
    0x99fa3ff4, 0x1742, 0x42a6, {0x90, 0x2e, 0x08, 0x7d, 0x41, 0xf9, 0x65, 0xec}};
// Each read-write property takes two slots, getter first. Leaving out or moving one line shifts
// every later slot, and calls would then reach the wrong method without a compile error.
struct ISystemMediaTransportControls : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_PlaybackStatus(MediaPlaybackStatus* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PlaybackStatus(MediaPlaybackStatus value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_DisplayUpdater(ISystemMediaTransportControlsDisplayUpdater** value) = 0;
    // Read-only, so it takes one slot; the enum is passed as its underlying INT32.
    virtual HRESULT STDMETHODCALLTYPE get_SoundLevel(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean* value) = 0;
    // boolean is the one-byte type of the Windows headers, not the four-byte BOOL; swapping them
    // would let a getter's caller read bytes that were never written.
    virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPlayEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPlayEnabled(boolean value) = 0;
    // Stop comes before Pause here, and Previous before Next below, the reverse of the Button
    // numbering. Reordering them to match the enum would switch the wrong buttons.
    virtual HRESULT STDMETHODCALLTYPE get_IsStopEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStopEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPauseEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPauseEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRecordEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsRecordEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsFastForwardEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsFastForwardEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRewindEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsRewindEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPreviousEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPreviousEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsNextEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsNextEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsChannelUpEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsChannelUpEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsChannelDownEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsChannelDownEnabled(boolean value) = 0;
    // This is slot 32: the 26 methods above fill slots 6 to 31. The token written here is the only
    // key to removing the handler, so keep it for as long as the handler is registered.
    virtual HRESULT STDMETHODCALLTYPE
    add_ButtonPressed(ITypedEventHandler<ISystemMediaTransportControlsButtonPressedEventArgs>* handler,
                      EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) = 0;
    // No delegate type is declared for this event, so the handler is a bare IUnknown pointer.
    virtual HRESULT STDMETHODCALLTYPE add_PropertyChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PropertyChanged(EventRegistrationToken token) = 0;
};

// {5125316a-c3a2-475b-8507-93534dc88f15}
constexpr GUID IID_SystemMediaTransportControlsTimelineProperties = {
    0x5125316a, 0xc3a2, 0x475b, {0x85, 0x07, 0x93, 0x53, 0x4d, 0xc8, 0x8f, 0x15}};
// A plain holder of values: setters change nothing on screen until the object is passed to
// UpdateTimelineProperties.
struct ISystemMediaTransportControlsTimelineProperties : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_StartTime(TimeSpan* value) = 0;
    // For a track of 183.2 s, start and minimum seek time are 0, while end and maximum seek time
    // are 1,832,000,000 ticks. The seek times bound where the user may move the position.
    virtual HRESULT STDMETHODCALLTYPE put_StartTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EndTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EndTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MinSeekTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MinSeekTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxSeekTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaxSeekTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Position(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Position(TimeSpan value) = 0;
};

// {ea98d2f6-7f3c-4af2-a586-72889808efb1}
constexpr GUID IID_SystemMediaTransportControls2 = {
    0xea98d2f6, 0x7f3c, 0x4af2, {0xa5, 0x86, 0x72, 0x88, 0x98, 0x08, 0xef, 0xb1}};
// Obtained from the controls through QueryInterface. It does not derive from
// ISystemMediaTransportControls, so its own slots begin at 6 again.
struct ISystemMediaTransportControls2 : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_AutoRepeatMode(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AutoRepeatMode(INT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShuffleEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShuffleEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PlaybackRate(DOUBLE* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PlaybackRate(DOUBLE value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    UpdateTimelineProperties(ISystemMediaTransportControlsTimelineProperties* timelineProperties) = 0;
    // The event only reports the wish to seek; the player has to move and then send a new
    // timeline. Its token is separate from the button event's and goes to the matching remove
    // method.
    virtual HRESULT STDMETHODCALLTYPE add_PlaybackPositionChangeRequested(
        ITypedEventHandler<IPlaybackPositionChangeRequestedEventArgs>* handler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_PlaybackPositionChangeRequested(EventRegistrationToken token) = 0;
};

// {857309dc-3fbf-4e7d-986f-ef3b1a07a964}
constexpr GUID IID_RandomAccessStreamReferenceStatics = {
    0x857309dc, 0x3fbf, 0x4e7d, {0x98, 0x6f, 0xef, 0x3b, 0x1a, 0x07, 0xa9, 0x64}};
// Static methods of a WinRT class live on its activation factory, so this interface is requested
// from there and not from a stream reference.
struct IRandomAccessStreamReferenceStatics : IInspectable
{
    // File and URI are typed as IInspectable because their own interfaces are not declared here;
    // both methods hold the slots that put CreateFromStream at 8.
    virtual HRESULT STDMETHODCALLTYPE CreateFromFile(IInspectable* file,
                                                     IRandomAccessStreamReference** streamReference) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFromUri(IInspectable* uri,
                                                    IRandomAccessStreamReference** streamReference) = 0;
    // Takes a stream requested under IID_RandomAccessStream and returns the reference
    // put_Thumbnail expects, which the caller must release.
    virtual HRESULT STDMETHODCALLTYPE CreateFromStream(IRandomAccessStream* stream,
                                                       IRandomAccessStreamReference** streamReference) = 0;
};

// {905a0fe1-bc53-11df-8c49-001e4fc686da}
constexpr GUID IID_RandomAccessStream = {
    0x905a0fe1, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};

} // namespace abi

} // namespace media_controls
