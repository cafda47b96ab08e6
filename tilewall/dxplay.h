#pragma once
// One device of the group in a tile: a frame image, the device's live picture, its name above
// the picture, a bar with the task, home and back buttons below it, and a status text over the
// whole tile when the device fails. The tile owns the device's stream and turns the mouse on its
// picture into touches; the master tile also hands each touch to the group window, which repeats
// it on every other device.
//
// Touches follow one rule, so that no device ever sees half a gesture: a press on the picture
// starts a gesture and captures the mouse; moves are sent only during a gesture (held to the
// picture's edges); the release always ends it with an up, wherever the pointer is. Touch points
// are in the pixels of the device's own pictures, so none is sent before the first picture has
// told its size.

#include <functional>
#include <string>

#include "stream/groupmedia.h"
#include "stream/playerclient.h"
#include "tilewall/buttonui.h"
#include "tilewall/controlui.h"

// Android key codes of the bar and of the keep-alive.
inline constexpr int KEY_TASK = 139;
inline constexpr int KEY_HOME = 172;
inline constexpr int KEY_BACK = 158;
inline constexpr int KEY_KEEPALIVE = 255;

using GroupTouchCallback =
    std::function<void(int count, int action, const int* xs, const int* ys, const int* auxs)>;

class CDxPlay : public CControlUI {
public:
    static constexpr int kCaptionHeight = 18;
    static constexpr int kSmallBarHeight = 18;
    static constexpr int kMasterBarHeight = 36;

    explicit CDxPlay(CDxuiBase* window);
    ~CDxPlay() override;

    // Places the tile at (x, y) with this size, its caption and buttons with it.
    void SetRect(int x, int y, int width, int height);
    void LayoutButtons();
    // The master's tile: the larger bar, no reconnects, and every touch handed to `groupTouch`.
    void MakeMaster(GroupTouchCallback groupTouch);
    // Gives the device's login to the stream, asks for video as the tile is shown or not, queues
    // the connection and shows the device's name (UTF-8).
    void BindDevice(const std::string& sessionId, const std::string& userId, const std::string& padCode,
                    const std::string& host, int port, const std::string& name);
    // The tile with its buttons and caption shown or hidden, the device's video on or off with it.
    void Show(bool shown);
    // The text over the tile (white "微软雅黑" 10), empty for none.
    void SetStatus(const std::wstring& text);
    // The device has failed: the placeholder image takes the picture's place until a new picture.
    void ShowPlaceholder();

    // Each key goes as a press and a release, and only once the device's stream has started.
    void SendHome() { SendKey(KEY_HOME); }
    void SendBack() { SendKey(KEY_BACK); }
    void SendTask() { SendKey(KEY_TASK); }
    void SendKeepAlive() { SendKey(KEY_KEEPALIVE); }

    void DrawBackground() override;
    int HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
    // Ends a gesture in progress with its up (the window lost the mouse).
    void EndGesture();

    CPlayerClient& Client() { return client_; }
    CButtonUI& TaskButton() { return task_; }
    CButtonUI& HomeButton() { return home_; }
    CButtonUI& BackButton() { return back_; }
    CControlUI& Caption() { return caption_; }
    const win::RECT& VideoRect() const { return videoRect_; }
    bool IsMaster() const { return master_; }
    int BarHeight() const { return barHeight_; }
    // The size of the device's pictures as the last one told it; 0 before the first.
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }
    bool InGesture() const { return gesture_; }

private:
    void TakeNewestFrame();
    // The point in the device's picture pixels, held inside the picture.
    void ToPicture(win::POINT point, int* x, int* y) const;
    void Touch(int action, int x, int y);
    void SendKey(int key);

    CButtonUI task_;
    CButtonUI home_;
    CButtonUI back_;
    win::RECT videoRect_;
    CControlUI caption_;
    DxTexture frame_;
    bool master_ = false;
    int barHeight_ = kSmallBarHeight;
    GroupTouchCallback groupTouch_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    bool gesture_ = false;
    // Last: it ends first, so its decoder never hands a picture to a tile that is going.
    CPlayerClient client_;
};
