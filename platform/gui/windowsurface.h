#pragma once
// The display side of one top-level window: a frameless Qt widget on the GUI thread, the picture
// the window's owner thread paints (BeginPaint … EndPaint), and the translation of the widget's
// events into the window's messages. The window rectangle is the client rectangle: windows have
// no frame of ours (the skinned programs draw their own caption).
//
// Thread rules: the owner thread paints into `backing_` alone; what the widget shows (`shown_`),
// the bounds and the look are under `mutex_`; the widget is touched only on the GUI thread.
// A finished paint is not copied out: the painted picture and the shown one trade places, and the
// next paint brings its picture up to date with the area the other one got (`behind_`) unless it
// paints that area anyway. Pictures are shared, never written while shared (QImage copies a
// shared picture before a painter writes into it), so the widget never shows a half-painted one.

#include <QImage>
#include <QRegion>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/win/window.h"

class QWidget;

namespace win {

class NativeWidget;

class WindowSurface : public WindowExtension, public std::enable_shared_from_this<WindowSurface> {
public:
    WindowSurface(HWND hwnd, const CREATESTRUCT& cs);
    ~WindowSurface() override;

    // The surface of a window of this process; null for windows without one (child windows,
    // windows made before the GUI application existed).
    static std::shared_ptr<WindowSurface> Of(HWND hwnd);

    HWND Handle() const { return hwnd_; }
    DWORD ExStyle() const { return exStyle_; }

    bool DefaultProc(HWND, UINT, WPARAM, LPARAM, LRESULT* result) override;
    void OnShow(HWND, int showCommand) override;
    void OnTextChanged(HWND, const std::wstring& text) override;
    void OnBoundsChanged(HWND, const RECT& bounds, UINT swpFlags) override;
    void OnDestroy(HWND) override;

    // Painting, on the owner thread. BeginPaint gives a canvas clipped to the area to repaint
    // (returned in *paintRect) and clears that area's mark; EndPaint shows the result.
    platform::Canvas* BeginPaint(RECT* paintRect);
    void EndPaint();
    void Invalidate(const RECT* rect);
    bool HasDirty() const;

    // Layered windows: the whole picture at once, with a constant opacity (0..255).
    void SetLayeredPicture(const platform::Bitmap& picture, const POINT* position, std::uint8_t alpha);
    void SetOpacity(std::uint8_t alpha);
    std::uint8_t Opacity() const;
    void SetShape(const QRegion* shape);
    std::optional<QRegion> Shape() const;
    void SetIcon(const platform::Bitmap& icon);

    // What the window shows now.
    platform::Bitmap Picture() const;
    RECT Bounds() const;

    // GUI thread.
    void CreateWidget();
    void DestroyWidget();
    QWidget* Widget() const;
    void ApplyCursor();

    // Called by the widget (GUI thread) for what the user or the window manager did.
    void WidgetGeometryChanged(int x, int y, int width, int height);
    QImage ShownImage() const;
    // Whether the Qt window has child objects now (editors lying over it); any thread.
    bool HasChildren() const { return childCount_.load() > 0; }

private:
    void Post(UINT msg, WPARAM wParam, LPARAM lParam) const;
    void ApplyShow(int showCommand);

    const HWND hwnd_;
    const DWORD style_;
    const DWORD exStyle_;

    mutable std::mutex mutex_;
    RECT bounds_;
    QImage shown_;
    std::uint8_t opacity_ = 255;
    std::optional<QRegion> shape_;
    RECT dirty_{};
    bool sizeSent_ = false;
    bool layeredPicture_ = false;  // shows what UpdateLayeredWindow gave, not what WM_PAINT drew
    bool destroyed_ = false;

    // Owner thread.
    platform::Bitmap backing_;
    RECT painting_{};  // the area BeginPaint opened, shown by EndPaint
    RECT behind_{};    // the area the shown picture has newer than `backing_`
    std::unique_ptr<platform::Canvas> canvas_;

    // GUI thread.
    NativeWidget* widget_ = nullptr;
    // Children of the widget; counted on the GUI thread, read on any.
    std::atomic<int> childCount_{0};

    friend class NativeWidget;
};

}  // namespace win
