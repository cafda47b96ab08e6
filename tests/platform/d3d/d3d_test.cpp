#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/d3d/d3dxfont.h"
#include "platform/d3d/device.h"
#include "platform/d3d/dinput.h"
#include "platform/d3d/sprite.h"
#include "platform/d3d/texture.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/keys.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "tests/support/guipump.h"

namespace {

using namespace d3d;

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_d3d"));

win::LRESULT PlainProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    return win::DefWindowProc(h, m, w, l);
}

constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr D3DCOLOR kClear = 0xFF203040;

// Writes pixel(x, y) into each of the w × h pixels of a texture's top level through LockRect, as a
// video frame is written.
template <typename PixelOf>
void FillTexture(IDirect3DTexture9* texture, int w, int h, PixelOf pixel) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
}

// A w × h A8R8G8B8 texture of `levels` levels (0: all), its pixels pixel(x, y); null when it
// cannot be made.
template <typename PixelOf>
ComPtr<IDirect3DTexture9> FilledTexture(IDirect3DDevice9* device, int w, int h, UINT levels, PixelOf pixel) {
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(D3DXCreateTexture(device, UINT(w), UINT(h), levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                texture.ReleaseAndGetAddressOf()),
              D3D_OK);
    if (texture) FillTexture(texture.Get(), w, h, pixel);
    return texture;
}

// A window with a device and a lockable 200 × 100 render target.
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        win::RegisterClass(L"D3dTest", PlainProc);
        hwnd_ = win::CreateWindowEx(0, L"D3dTest", L"d3d", win::WS_POPUP, 40, 40, 200, 100, nullptr, nullptr);
        ASSERT_TRUE(hwnd_);
        ComPtr<IDirect3D9> d3d9;
        *d3d9.ReleaseAndGetAddressOf() = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_TRUE(d3d9);
        D3DPRESENT_PARAMETERS pp;
        ASSERT_EQ(
            d3d9->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                               &pp, device_.ReleaseAndGetAddressOf()),
            D3D_OK);
        EXPECT_EQ(pp.BackBufferWidth, 200u);
        EXPECT_EQ(pp.BackBufferHeight, 100u);
        ASSERT_EQ(device_->CreateRenderTarget(200, 100, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, true,
                                              target_.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->SetRenderTarget(0, target_.Get()), D3D_OK);
        ASSERT_EQ(D3DXCreateSprite(device_.Get(), sprite_.ReleaseAndGetAddressOf()), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
    }
    void TearDown() override {
        sprite_.Reset();
        target_.Reset();
        device_.Reset();
        if (hwnd_) win::DestroyWindow(hwnd_);
    }

    // The render target's pixel, as 0xAARRGGBB with the unused byte forced to FF.
    D3DCOLOR Pixel(int x, int y) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(target_->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t value;
        std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        target_->UnlockRect();
        return value | 0xFF000000;
    }

    // A w × h texture with four quadrants: red top-left, green top-right, blue bottom-left,
    // white bottom-right, written through LockRect as a video frame is.
    ComPtr<IDirect3DTexture9> QuadrantTexture(int w, int h) {
        return FilledTexture(device_.Get(), w, h, 0, [&](int x, int y) {
            return y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
        });
    }

    void DrawScaled(IDirect3DTexture9* texture, float sx, float sy, float tx, float ty, DWORD flags) {
        ASSERT_EQ(sprite_->Begin(flags), D3D_OK);
        D3DXVECTOR2 scaling{sx, sy}, translation{tx, ty};
        D3DXMATRIX m;
        D3DXMatrixTransformation2D(&m, nullptr, 0.0f, &scaling, nullptr, 0.0f, &translation);
        sprite_->SetTransform(&m);
        EXPECT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(sprite_->End(), D3D_OK);
    }

    win::HWND hwnd_ = nullptr;
    ComPtr<IDirect3DDevice9> device_;
    ComPtr<IDirect3DSurface9> target_;
    ComPtr<ID3DXSprite> sprite_;
};

TEST_F(DeviceFixture, ScaledTextureLandsInItsRectangle) {
    // 32 × 30 scaled by 2.5 and 2 and moved to (10, 20): it covers (10, 20)-(90, 80).
    auto texture = QuadrantTexture(32, 30);
    DrawScaled(texture.Get(), 2.5f, 2.0f, 10.0f, 20.0f, D3DXSPRITE_ALPHABLEND);
    struct Probe {
        int x, y;
        D3DCOLOR color;
    };
    const Probe probes[] = {
        {30, 35, kRed},    {70, 35, kGreen}, {30, 65, kBlue},  {70, 65, kWhite},  // quadrant centres
        {11, 21, kRed},    {88, 21, kGreen}, {11, 78, kBlue},  {88, 78, kWhite},  // just inside the corners
        {9, 50, kClear},   {90, 50, kClear}, {50, 19, kClear}, {50, 80, kClear},  // just outside the edges
        {150, 50, kClear}, {5, 5, kClear},
    };
    for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.color) << p.x << "," << p.y;
}

TEST_F(DeviceFixture, AlphaBlendsOnlyWhenAsked) {
    // Half-transparent white.
    auto texture = FilledTexture(device_.Get(), 4, 4, 1, [](int, int) { return 0x80FFFFFFu; });
    ASSERT_TRUE(texture);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    DrawScaled(texture.Get(), 5.0f, 5.0f, 0.0f, 0.0f, D3DXSPRITE_ALPHABLEND);
    const D3DCOLOR blended = Pixel(10, 10);
    EXPECT_NEAR(int((blended >> 16) & 0xFF), 128, 2);

    // Without blending the texture's colour replaces what was there.
    DrawScaled(texture.Get(), 5.0f, 5.0f, 40.0f, 0.0f, 0);
    EXPECT_GE(int((Pixel(50, 10) >> 16) & 0xFF), 250);
}

// A w × h texture with smooth gradients in its colours and a hard edge down the middle, each
// pixel's alpha `alpha`, written through LockRect.
ComPtr<IDirect3DTexture9> PatternTexture(IDirect3DDevice9* device, int w, int h, uint8_t alpha) {
    return FilledTexture(device, w, h, 1, [&](int x, int y) {
        return uint32_t(alpha) << 24 | uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 |
               (x < w / 2 ? 0x20u : 0xE0u);
    });
}

// The largest difference of one colour channel between two pictures of the same size.
int LargestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// A whole texture stretched into a pixel rectangle (what every control and video tile draws) looks
// as the painter draws it through the same transform, opaque or translucent, blended or not, grown
// or shrunk, and reaches no pixel outside its rectangle.
TEST_F(DeviceFixture, StretchedPicturesLookAsThePainterDrawsThem) {
    struct Case {
        int w, h;       // the texture
        uint8_t alpha;  // of every pixel
        DWORD flags;    // of the sprite
        RECT dest;      // where it is drawn
    };
    const Case cases[] = {
        {576, 1024, 0xFF, D3DXSPRITE_ALPHABLEND, {20, 10, 59, 79}},  // a video picture on a small tile
        {64, 48, 0xFF, D3DXSPRITE_ALPHABLEND, {10, 5, 190, 95}},     // grown
        {64, 48, 0xFF, D3DXSPRITE_ALPHABLEND, {30, 20, 94, 68}},     // its own size
        {64, 48, 0x80, D3DXSPRITE_ALPHABLEND, {10, 5, 150, 70}},     // translucent, blended
        {300, 200, 0x40, D3DXSPRITE_ALPHABLEND, {0, 0, 150, 100}},   // translucent, shrunk
        {64, 48, 0x80, 0, {10, 5, 150, 70}},                         // translucent, not blended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " alpha " << int(c.alpha) << " flags " << c.flags);
        auto texture = PatternTexture(device_.Get(), c.w, c.h, c.alpha);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
        QImage expected = target_->Pixels().Image().copy();
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            const QImage& image = std::as_const(*texture.Get()).Pixels().Image();
            const QImage source = (c.flags & D3DXSPRITE_ALPHABLEND)
                                      ? image
                                      : QImage(image.constBits(), image.width(), image.height(),
                                               image.bytesPerLine(), QImage::Format_RGB32);
            painter.drawImage(
                QRectF(c.dest.left, c.dest.top, c.dest.right - c.dest.left, c.dest.bottom - c.dest.top),
                source, QRectF(0, 0, c.w, c.h));
        }
        // Drawn twice, on a cleared target: the second draw may use what the first worked out.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
            DrawScaled(texture.Get(), float(c.dest.right - c.dest.left) / float(c.w),
                       float(c.dest.bottom - c.dest.top) / float(c.h), float(c.dest.left), float(c.dest.top),
                       c.flags);
        }
        const QImage& drawn = target_->Pixels().Image();
        // Filters differ only in how finely they weigh two neighbours.
        EXPECT_LE(LargestDifference(drawn, expected), 6);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (!win::PtInRect(c.dest, win::POINT{x, y})) {
                    ASSERT_EQ(Pixel(x, y), kClear) << x << "," << y;
                }
    }
}

// What is worked out from a texture's picture (whether it is opaque, its picture scaled for a
// rectangle) follows every change written through LockRect.
TEST_F(DeviceFixture, APictureWrittenAgainIsDrawnAsItIsNow) {
    const RECT dest{10, 10, 74, 58};
    auto draw = [&](IDirect3DTexture9* texture) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        DrawScaled(texture, 2.0f, 2.0f, 10.0f, 10.0f, D3DXSPRITE_ALPHABLEND);
    };
    auto texture = FilledTexture(device_.Get(), 32, 24, 1, [](int, int) { return 0u; });
    ASSERT_TRUE(texture);
    ASSERT_EQ(dest.right - dest.left, 64);
    struct Step {
        uint32_t written;
        D3DCOLOR shown;  // over black
    };
    // Opaque, then translucent (blended over black it is half as bright), then another
    // translucent colour, then opaque again: each draw shows the picture as last written.
    const Step steps[] = {{0xFFFF0000, 0xFFFF0000},
                          {0x80FFFFFF, 0xFF808080},
                          {0x8000FF00, 0xFF008000},
                          {0xFF0000FF, 0xFF0000FF}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << step.written);
        FillTexture(texture.Get(), 32, 24, [&](int, int) { return step.written; });
        draw(texture.Get());
        draw(texture.Get());
        const D3DCOLOR got = Pixel(40, 30);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((step.shown >> shift) & 0xFF), 2) << std::hex << got;
    }
    // Read-only locks change nothing, and a read-only look is no write.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    draw(texture.Get());
    EXPECT_EQ(Pixel(40, 30), 0xFF0000FFu);
}

TEST_F(DeviceFixture, TexturesFromImageFiles) {
    platform::Bitmap image(32, 30, platform::PixelFormat::Bgra32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 32; ++x) image.SetPixel(x, y, 0xFF00FF00);
    std::vector<uint8_t> png;
    ASSERT_TRUE(platform::EncodeImage(image, platform::ImageType::Png, png));
    D3DXIMAGE_INFO info;
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_.Get(), png, D3DX_FROM_FILE, D3DX_FROM_FILE, 1, 0,
                                                  D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, &info, texture.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(info.Width, 32u);
    EXPECT_EQ(info.Height, 30u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);

    // Bytes that are no image, and an archive without the member, give no texture.
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_.Get(), junk, D3DX_FROM_FILE, D3DX_FROM_FILE, 1, 0,
                                                  D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, &info, texture.ReleaseAndGetAddressOf()),
              D3DXERR_INVALIDDATA);
    EXPECT_FALSE(texture);
    EXPECT_EQ(D3DXCreateTextureFromResourceExW(device_.Get(), nullptr, 101, D3DX_FROM_FILE, D3DX_FROM_FILE, 1,
                                               0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, &info, texture.ReleaseAndGetAddressOf()),
              D3DXERR_INVALIDDATA);
    EXPECT_FALSE(texture);
}

// The ink of a colour on the render target: its bounding box.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

TEST_F(DeviceFixture, FontCentresOneLineInItsRectangle) {
    ComPtr<ID3DXFont> font;
    ASSERT_EQ(D3DXCreateFontW(device_.Get(), -16, 0, FW_NORMAL, 1, false, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体", font.ReleaseAndGetAddressOf()),
              D3D_OK);
    auto inkOf = [&](const RECT& rect) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        RECT r = rect;
        EXPECT_GT(font->DrawTextW(nullptr, L"中中", -1, &r, 0x1 | 0x4 | 0x100, kWhite), 0);
        Ink ink;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (((Pixel(x, y) >> 8) & 0xFF) > 100) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x + 1);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y + 1);
                }
        return ink;
    };
    const Ink a = inkOf(RECT{20, 10, 180, 50});
    ASSERT_GE(a.right, 0) << "no text drawn";
    // Horizontally the symmetric glyphs sit in the middle of the rectangle.
    EXPECT_NEAR((a.left + a.right) / 2.0, 100.0, 1.0);
    // Growing the rectangle by 2d in each direction moves the text by d, so it is centred both ways.
    const Ink b = inkOf(RECT{0, 0, 200, 60});
    EXPECT_NEAR((b.left + b.right) / 2.0, 100.0, 1.0);
    EXPECT_NEAR((b.top + b.bottom) / 2.0 - (a.top + a.bottom) / 2.0, 0.0, 1.0);
    const Ink c = inkOf(RECT{20, 40, 180, 100});
    EXPECT_NEAR((c.top + c.bottom) / 2.0 - (a.top + a.bottom) / 2.0, 40.0, 1.0);
    EXPECT_EQ(c.bottom - c.top, a.bottom - a.top);
}

TEST_F(DeviceFixture, PresentShowsTheBackBufferInTheWindow) {
    win::ShowWindow(hwnd_, win::SW_SHOW);
    ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->StretchRect(target_.Get(), nullptr, back.Get(), nullptr, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // inside a scene
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    platform::Bitmap shown = win::hooks::WindowPicture(hwnd_);
    ASSERT_EQ(shown.Width(), 200);
    EXPECT_EQ(shown.PixelAt(100, 50), kBlue);
    EXPECT_EQ(shown.PixelAt(1, 98), kBlue);
}

TEST(DirectInput, KeyboardAndMouseStatesFollowTheKeyTable) {
    void* made = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, &made, nullptr), DI_OK);
    ComPtr<IDirectInput8> input;
    *input.ReleaseAndGetAddressOf() = static_cast<IDirectInput8*>(made);
    ComPtr<IDirectInputDevice8> keyboard, mouse;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, keyboard.ReleaseAndGetAddressOf(), nullptr), DI_OK);
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, mouse.ReleaseAndGetAddressOf(), nullptr), DI_OK);
    EXPECT_EQ(keyboard->SetDataFormat(c_dfDIMouse), DIERR_INVALIDPARAM);
    ASSERT_EQ(keyboard->SetDataFormat(c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(mouse->SetDataFormat(c_dfDIMouse), DI_OK);

    uint8_t keys[256];
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    win::detail::SetKeyDown('A', true);
    win::detail::SetKeyDown(win::VK_LEFT, true);
    ASSERT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    EXPECT_EQ(keys[DIK_A], 0x80);
    EXPECT_EQ(keys[DIK_LEFT], 0x80);
    EXPECT_EQ(keys[DIK_SPACE], 0);
    win::detail::ResetKeyStates();
    ASSERT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    EXPECT_EQ(keys[DIK_A], 0);
    EXPECT_EQ(keyboard->Unacquire(), DI_OK);
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_NOTACQUIRED);

    ASSERT_EQ(mouse->Acquire(), DI_OK);
    DIMOUSESTATE state;
    EXPECT_EQ(mouse->GetDeviceState(256, &state), DIERR_INVALIDPARAM);
    win::detail::SetKeyDown(win::VK_LBUTTON, true);
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0);
    win::detail::ResetKeyStates();
}

}  // namespace
