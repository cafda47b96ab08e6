#pragma once
// Tilewall's only window: the master device large on the left, the other devices as small tiles,
// eight to a page, on the right, page buttons below them, close and minimise at the top right.
// Every touch on the master's picture and every key of its bar is repeated on all other devices,
// shown or not. The stream clients report to this window (reconnecting, connected, failed); a
// failed master ends the program after the user has read why.
//
// A gesture that began on a tile's picture owns the mouse until its release: the window hands
// the moves and the release to that tile before any button sees them, so a drag that ends over
// a button neither clicks it nor leaves the devices without their up.

#include <memory>
#include <string>
#include <vector>

#include "stream/streamsink.h"
#include "tilewall/buttonui.h"
#include "tilewall/controlui.h"
#include "tilewall/devicelist.h"
#include "tilewall/dxplay.h"
#include "tilewall/dxuibase.h"
#include "tilewall/fanout.h"

// The window the stream clients report to; null while there is none.
win::HWND MainWindowHandle();
void SetMainWindowHandle(win::HWND hwnd);
// Where every tile's stream client reports: posted to MainWindowHandle.
IStreamSink& GroupSink();

class CApplication : public CDxuiBase {
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 720;
    static constexpr int kTilesPerPage = 8;
    static constexpr int kFramesPerSecond = 20;
    static constexpr win::UINT_PTR IDT_KEEPALIVE = 1000;
    static constexpr win::UINT kKeepAliveMs = 10000;
    static constexpr win::COLORREF kTextColor = 0x00FFFFFF;
    static constexpr d3d::D3DCOLOR kClearColor = 0xFFF0FFF0;

    // Builds, shows and connects the window for `devices` (at least two; entry 0 is the master).
    explicit CApplication(const std::vector<WallfeedEntry>& devices = DeviceList());
    ~CApplication() override;

    std::wstring GetWindowClassName() const override { return L"CApplication"; }
    void OnCreated(win::WPARAM wParam, win::LPARAM lParam) override;
    void OnControlEvent(EventType event, CControlUI* control) override;
    int PreHandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

    // The master's touch, repeated on every small tile's device, shown or not; it is on every
    // connection when this returns.
    void OnGroupTouch(int count, int action, const int* xs, const int* ys, const int* auxs);

    // Small tile i at page position k.
    static win::RECT SmallTileRect(int k, int clientWidth = kWidth);

    CDxPlay& MasterTile() { return master_; }
    const std::vector<std::unique_ptr<CDxPlay>>& SmallTiles() const { return tiles_; }
    int CurrentPage() const { return page_; }
    int PageCount() const { return pageCount_; }
    CControlUI& PageLabel() { return label_; }
    CButtonUI& MinButton() { return min_; }
    CButtonUI& CloseButton() { return close_; }
    CButtonUI& PrevButton() { return prev_; }
    CButtonUI& NextButton() { return next_; }

private:
    void NextPage();
    void PrevPage();
    void UpdatePageLabel();
    // The tile whose stream client `client` is (small tiles only), or null.
    CDxPlay* SmallTileOf(win::WPARAM client);
    bool IsMasterClient(win::WPARAM client);
    void OnDeviceFailed(win::WPARAM client, int code, const std::wstring& smallTileText);
    void OnMasterFailed();
    // Ends every small tile's stream and the tiles, then the loop.
    void CloseAll();
    void DeleteSmallTiles();
    CDxPlay* GestureTile();

    CButtonUI min_;
    CButtonUI close_;
    CControlUI label_;
    CButtonUI next_;
    CButtonUI prev_;
    CDxPlay master_;
    int page_ = 1;
    int pageCount_ = 1;
    std::vector<std::unique_ptr<CDxPlay>> tiles_;
    // Writes what goes to every small tile's device (touches, the bar's keys, the keep-alive).
    CFanOut fanOut_;
    // The master's failure text, kept from the report until the box shows it.
    std::string masterFailure_;
    bool masterFailed_ = false;
    // Asked to close (close button, WM_CLOSE or the master's failure): the wall is ending.
    bool closing_ = false;
};
